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

// "settings.json.unreadable-20261216T110340Z": the time in a form every file system takes.
std::filesystem::path PlainFileSettingsBackend::_asideName() const {
    std::string stamp;
    for (const char c : formatIsoUtc(_clock->utcNow())) {
        if (c == '.') break;
        if (c != '-' && c != ':') stamp += c;
    }
    std::filesystem::path aside = _file;
    aside += ".unreadable-" + stamp + "Z";
    std::string ignored;
    for (int n = 2; _files->type(aside, ignored) != std::filesystem::file_type::not_found; ++n) {
        aside = _file;
        aside += ".unreadable-" + stamp + "Z-" + std::to_string(n);
    }
    return aside;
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
            } else {
                problem = "could not be read (" + why + ")";
            }
            break;
        case std::filesystem::file_type::none:
            problem = "could not be examined (" + why + ")";
            break;
        default:
            // Not opened: a FIFO would hold the start until something wrote into it.
            problem = "is no regular file";
            break;
    }

    // A damaged legacy file must not keep the application from starting, nor be emptied away by
    // the migration: it moves aside whole and the settings read as empty. One that cannot be moved
    // either fails the read, so that nothing is taken for its settings or written over it.
    const std::filesystem::path aside = _asideName();
    if (!_files->rename(_file, aside, why)) {
        logLine(kSettingsStoreLogTag, "plain settings file " + problem + " and could not be kept aside (" + why +
                                          "); it is left in place, and no settings are read until it can be");
        throw StateError("the plain settings file can be neither read nor kept aside");
    }
    logLine(kSettingsStoreLogTag, "plain settings file " + problem + "; kept as " +
                                      engine::utf8FromPath(aside.filename()) + ", read as empty");
    return Json::object();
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
    if (changed == document) co_return true;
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
