#include "app/settings/plain_file_settings_backend.h"

#include <QStandardPaths>

#include "app/foundation/async/state_error.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/real_clock.h"
#include "app/settings/settings_unreadable_now.h"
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

// The entries, and the file that holds them: the settings file, or the one its link leads to.
struct PlainFileSettingsBackend::Entries {
    Json document;
    std::filesystem::path holder;
};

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
// every name tried is held by something, or cannot be told free; the rename never replaces one.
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
        if (_files->type(aside, ignored) == std::filesystem::file_type::not_found) return aside;
        aside = _file;
        aside += ".unreadable-" + stamp + "Z-" + std::to_string(n);
    }
    return std::nullopt;
}

// The file's entries as they stand, unreadable values included, so that a rewrite keeps them.
PlainFileSettingsBackend::Entries PlainFileSettingsBackend::_read() const {
    std::string why;
    std::string problem;
    std::filesystem::path holder = _file;
    std::filesystem::file_type type = _files->type(_file, why);
    if (type == std::filesystem::file_type::symlink) {
        // A link into a folder not mounted yet reads as nothing now, not as no settings.
        const std::optional<std::filesystem::path> target = _files->linkTarget(_file, why);
        if (!target) _refuseUnreadable("is a link that leads to no file now (" + why + ")");
        holder = *target;
        type = _files->type(holder, why);
        if (type == std::filesystem::file_type::not_found) _refuseUnreadable("is a link that leads to no file now");
    }
    switch (type) {
        case std::filesystem::file_type::not_found:
            return {Json::object(), holder};
        case std::filesystem::file_type::regular:
            if (const std::optional<std::string> text = _files->read(holder, kMaxPlainSettingsBytes + 1, why)) {
                if (text->size() > kMaxPlainSettingsBytes) {
                    problem = "is larger than " + std::to_string(kMaxPlainSettingsBytes) + " bytes";
                    break;
                }
                std::optional<Json> document = decodeUntrustedJson(*text);
                if (document && document->is_object()) return {std::move(*document), holder};
                problem = "is no JSON object";
                break;
            }
            // Unreadable now (a permission, the disk) says nothing of the content, which a later
            // start may well read: nothing is taken for its settings, nothing moved or written over it.
            _refuseUnreadable("could not be read (" + why + ")");
        case std::filesystem::file_type::none:
            _refuseUnreadable("could not be examined (" + why + ")");
        default:
            // Not opened: a FIFO would hold the start until something wrote into it.
            problem = "is no regular file";
            break;
    }

    // Damaged content must not keep the application from starting, nor be emptied away by the
    // migration: it moves aside whole (a link as the link) and the settings read as empty.
    const std::optional<std::filesystem::path> aside = _asideName();
    if (!aside) why = "no name beside it is known to be free";
    if (!aside || !_files->rename(_file, *aside, why)) {
        logLine(kSettingsStoreLogTag,
                "plain settings file " + problem + " and could not be kept aside (" + why + "); it is left in place");
        throw StateError("the plain settings file is damaged and could not be kept aside");
    }
    logLine(kSettingsStoreLogTag, "plain settings file " + problem + "; kept as " +
                                      engine::utf8FromPath(aside->filename()) + ", read as empty");
    return {Json::object(), _file};
}

void PlainFileSettingsBackend::_refuseUnreadable(const std::string& problem) const {
    logLine(kSettingsStoreLogTag, "plain settings file " + problem + "; it is left in place");
    throw SettingsUnreadableNow("the plain settings file cannot be read now and is left as it is");
}

// Emptied means gone. A link's target is no file of ours: clearing removes the link alone and
// leaves what it led to as it was.
bool PlainFileSettingsBackend::_write(const Entries& entries, const Json& document, bool clearing) const {
    std::string why;
    bool written = false;
    if (clearing && entries.holder != _file) {
        written = _files->remove(_file, why);
    } else if (!document.empty()) {
        written = _files->replace(entries.holder, document.dump(), why);
    } else {
        written = _files->remove(entries.holder, why);
    }
    if (!written) {
        logLine(kSettingsStoreLogTag, std::string("plain settings file could not be ") +
                                          (document.empty() ? "removed" : "written") + " (" + why +
                                          "); it stays as it was");
    }
    return written;
}

QCoro::Task<SettingsMap> PlainFileSettingsBackend::getAllWithParameters(SettingsFilter filter) {
    SettingsMap entries;
    const Json readable = readableSettingsEntries(_read().document, "plain settings file");
    for (const auto& [key, value] : readable.items()) {
        if (!matches(key, filter)) continue;
        if (auto setting = settingValueFromJson(value)) entries.emplace(key, std::move(*setting));
    }
    co_return entries;
}

QCoro::Task<bool> PlainFileSettingsBackend::applyBatch(SettingsBatch batch) {
    const Entries entries = _read();
    Json changed = entries.document;
    batch.applyTo(changed);
    // The text, not the values: JSON's 1 equals 1.0, yet a double written as an integer reads back as one.
    if (changed.dump() == entries.document.dump()) co_return true;
    co_return _write(entries, changed, false);
}

QCoro::Task<bool> PlainFileSettingsBackend::clearWithParameters(SettingsFilter filter) {
    const Entries entries = _read();
    Json kept = Json::object();
    for (const auto& [key, value] : entries.document.items())
        if (!matches(key, filter)) kept[key] = value;
    if (kept.size() == entries.document.size()) co_return true;
    co_return _write(entries, kept, true);
}

}  // namespace vx
