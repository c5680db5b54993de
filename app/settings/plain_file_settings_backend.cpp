#include "app/settings/plain_file_settings_backend.h"

#include <QStandardPaths>

#include "app/foundation/async/state_error.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/real_clock.h"
#include "engine/utf8_path.h"

namespace vx {

namespace {

// Far more than one second's worth of damaged files; a bound, so that no answer keeps the search going.
constexpr int kMaxAsideNames = 1000;

bool matches(const std::string& key, const SettingsFilter& filter) {
    if (key.rfind(filter.prefix, 0) != 0) return false;
    return !filter.allowList || filter.allowList->count(key) != 0;
}

}  // namespace

PlainFileSettingsBackend::PlainFileSettingsBackend(std::filesystem::path file, std::shared_ptr<const Clock> clock,
                                                   std::shared_ptr<const PlainFileAccess> files)
    : _file(std::move(file)),
      _clock(clock ? std::move(clock) : std::make_shared<RealClock>()),
      _files(files ? std::move(files) : std::make_shared<PlainFileAccess>()) {}

std::filesystem::path PlainFileSettingsBackend::defaultFile() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return engine::pathFromUtf8(dir.toStdString()) / "settings.json";
}

// "settings.json.unreadable-20261216T110340Z": the time in a form every file system takes. None once
// every name tried is taken: a rename onto a taken name would replace what is there.
std::optional<std::filesystem::path> PlainFileSettingsBackend::_asideName() const {
    std::string stamp;
    for (const char c : formatIsoUtc(_clock->utcNow())) {
        if (c == '.') break;
        if (c != '-' && c != ':') stamp += c;
    }
    std::filesystem::path aside = _file;
    aside += ".unreadable-" + stamp + "Z";
    std::string ignored;
    for (int n = 2; n <= kMaxAsideNames; ++n) {
        // A name whose type cannot be told is no entry known to be there; the rename answers for it.
        const std::filesystem::file_type type = _files->type(aside, ignored);
        if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none) return aside;
        aside = _file;
        aside += ".unreadable-" + stamp + "Z-" + std::to_string(n);
    }
    return std::nullopt;
}

// The file's entries as they stand, unreadable values included, so that a rewrite keeps them.
Json PlainFileSettingsBackend::_read() const {
    std::string why;
    std::string problem;
    switch (_files->type(_file, why)) {
        case std::filesystem::file_type::not_found:
            return Json::object();
        case std::filesystem::file_type::regular:
            if (const std::optional<std::string> text = _files->read(_file, why)) {
                Json document = Json::parse(*text, nullptr, false);
                if (document.is_object()) return document;
                problem = "is no JSON object";
                break;
            }
            // Unreadable now (a permission, the disk) says nothing of the content, which a later
            // start may well read: nothing is taken for its settings, nothing moved or written over it.
            _refuse("could not be read (" + why + ")");
        case std::filesystem::file_type::none:
            _refuse("could not be examined (" + why + ")");
        default:
            // Not opened: a FIFO would hold the start until something wrote into it.
            problem = "is no regular file";
            break;
    }

    // Damaged content must not keep the application from starting, nor be emptied away by the
    // migration: it moves aside whole and the settings read as empty.
    const std::optional<std::filesystem::path> aside = _asideName();
    if (!aside) why = "every name beside it is taken";
    if (!aside || !_files->rename(_file, *aside, why)) _refuse(problem + " and could not be kept aside (" + why + ")");
    logLine(kSettingsStoreLogTag, "plain settings file " + problem + "; kept as " +
                                      engine::utf8FromPath(aside->filename()) + ", read as empty");
    return Json::object();
}

void PlainFileSettingsBackend::_refuse(const std::string& problem) const {
    logLine(kSettingsStoreLogTag,
            "plain settings file " + problem + "; it is left in place, and no settings are read until it can be");
    throw StateError("the plain settings file cannot be read and is left as it is");
}

bool PlainFileSettingsBackend::_write(const Json& document) const {
    std::string why;
    const bool written = document.empty() ? _files->remove(_file, why) : _files->replace(_file, document.dump(), why);
    if (!written) {
        logLine(kSettingsStoreLogTag, std::string("plain settings file could not be ") +
                                          (document.empty() ? "removed" : "written") + " (" + why +
                                          "); it stays as it was");
    }
    return written;
}

QCoro::Task<SettingsMap> PlainFileSettingsBackend::getAllWithParameters(SettingsFilter filter) {
    SettingsMap entries;
    const Json readable = readableSettingsEntries(_read(), "plain settings file");
    for (const auto& [key, value] : readable.items()) {
        if (!matches(key, filter)) continue;
        if (auto setting = settingValueFromJson(value)) entries.emplace(key, std::move(*setting));
    }
    co_return entries;
}

QCoro::Task<bool> PlainFileSettingsBackend::applyBatch(SettingsBatch batch) {
    const Json document = _read();
    Json changed = document;
    batch.applyTo(changed);
    // The text, not the values: JSON's 1 equals 1.0, yet a double written as an integer reads back as one.
    if (changed.dump() == document.dump()) co_return true;
    co_return _write(changed);
}

QCoro::Task<bool> PlainFileSettingsBackend::clearWithParameters(SettingsFilter filter) {
    const Json document = _read();
    Json kept = Json::object();
    for (const auto& [key, value] : document.items())
        if (!matches(key, filter)) kept[key] = value;
    if (kept.size() == document.size()) co_return true;
    co_return _write(kept);
}

}  // namespace vx
