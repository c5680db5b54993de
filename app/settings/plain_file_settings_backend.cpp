#include "app/settings/plain_file_settings_backend.h"

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/foundation/json/json.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/real_clock.h"

namespace vx {

namespace {

bool matches(const std::string& key, const SettingsFilter& filter) {
    if (key.rfind(filter.prefix, 0) != 0) return false;
    return !filter.allowList || filter.allowList->count(key) != 0;
}

}  // namespace

PlainFileSettingsBackend::PlainFileSettingsBackend(std::filesystem::path file, std::shared_ptr<const Clock> clock)
    : _file(std::move(file)), _clock(clock ? std::move(clock) : std::make_shared<RealClock>()) {}

std::filesystem::path PlainFileSettingsBackend::defaultFile() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return std::filesystem::path(dir.toStdString()) / "settings.json";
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
    for (int n = 2; std::filesystem::exists(aside); ++n) {
        aside = _file;
        aside += ".unreadable-" + stamp + "Z-" + std::to_string(n);
    }
    return aside;
}

std::optional<Json> PlainFileSettingsBackend::_read() const {
    QFile file(QString::fromStdString(_file.string()));
    if (!file.exists()) return Json::object();
    const char* why = nullptr;
    Json document;
    if (!file.open(QIODevice::ReadOnly)) {
        why = "could not be opened";
    } else {
        const QByteArray text = file.readAll();
        document = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
        if (!document.is_object()) why = "is no JSON object";
        file.close();
    }
    if (!why) return readableSettingsEntries(document, "plain settings file");

    // A damaged legacy file must not keep the application from starting, nor be emptied away by
    // the migration: it moves aside whole and the settings read as empty.
    const std::filesystem::path aside = _asideName();
    std::error_code error;
    std::filesystem::rename(_file, aside, error);
    if (error) {
        logLine(kSettingsStoreLogTag, std::string("plain settings file ") + why + " and could not be kept aside (" +
                                          error.message() + "); it is left in place and not written");
        return std::nullopt;
    }
    logLine(kSettingsStoreLogTag,
            std::string("plain settings file ") + why + "; kept as " + aside.filename().string() + ", read as empty");
    return Json::object();
}

bool PlainFileSettingsBackend::_write(const Json& document) const {
    const QString path = QString::fromStdString(_file.string());
    if (document.empty()) {
        return !QFile::exists(path) || QFile::remove(path);
    }
    std::error_code ignored;
    std::filesystem::create_directories(_file.parent_path(), ignored);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const std::string text = document.dump();
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

QCoro::Task<SettingsMap> PlainFileSettingsBackend::getAllWithParameters(SettingsFilter filter) {
    SettingsMap entries;
    const std::optional<Json> document = _read();
    if (!document) co_return entries;
    for (const auto& [key, value] : document->items()) {
        if (!matches(key, filter)) continue;
        if (auto readable = settingValueFromJson(value)) entries.emplace(key, std::move(*readable));
    }
    co_return entries;
}

QCoro::Task<bool> PlainFileSettingsBackend::applyBatch(SettingsBatch batch) {
    std::optional<Json> document = _read();
    if (!document) co_return false;
    batch.applyTo(*document);
    co_return _write(*document);
}

QCoro::Task<bool> PlainFileSettingsBackend::clearWithParameters(SettingsFilter filter) {
    const std::optional<Json> document = _read();
    if (!document) co_return false;
    Json kept = Json::object();
    for (const auto& [key, value] : document->items())
        if (!matches(key, filter)) kept[key] = value;
    co_return _write(kept);
}

}  // namespace vx
