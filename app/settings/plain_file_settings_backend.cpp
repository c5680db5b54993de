#include "app/settings/plain_file_settings_backend.h"

#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/foundation/log/log.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

bool matches(const std::string& key, const SettingsFilter& filter) {
    if (key.rfind(filter.prefix, 0) != 0) return false;
    return !filter.allowList || filter.allowList->count(key) != 0;
}

}  // namespace

PlainFileSettingsBackend::PlainFileSettingsBackend(std::filesystem::path file) : _file(std::move(file)) {}

std::filesystem::path PlainFileSettingsBackend::defaultFile() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return std::filesystem::path(dir.toStdString()) / "settings.json";
}

Json PlainFileSettingsBackend::_read() const {
    QFile file(QString::fromStdString(_file.string()));
    if (!file.exists()) return Json::object();
    if (!file.open(QIODevice::ReadOnly)) {
        logLine(kSettingsStoreLogTag, "plain settings file could not be opened; read as empty");
        return Json::object();
    }
    const QByteArray text = file.readAll();
    Json document = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!document.is_object()) {
        // A damaged legacy file must not keep the application from starting.
        logLine(kSettingsStoreLogTag, "plain settings file is no JSON object; read as empty");
        return Json::object();
    }
    return readableSettingsEntries(document, "plain settings file");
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
    const Json document = _read();
    for (const auto& [key, value] : document.items()) {
        if (!matches(key, filter)) continue;
        if (auto readable = settingValueFromJson(value)) entries.emplace(key, std::move(*readable));
    }
    co_return entries;
}

QCoro::Task<bool> PlainFileSettingsBackend::applyBatch(SettingsBatch batch) {
    Json document = _read();
    batch.applyTo(document);
    co_return _write(document);
}

QCoro::Task<bool> PlainFileSettingsBackend::clearWithParameters(SettingsFilter filter) {
    const Json document = _read();
    Json kept = Json::object();
    for (const auto& [key, value] : document.items())
        if (!matches(key, filter)) kept[key] = value;
    co_return _write(kept);
}

}  // namespace vx
