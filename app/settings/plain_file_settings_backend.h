#pragma once

#include <filesystem>

#include "app/settings/settings_backend.h"

namespace vx {

// The settings store's own back end: every entry in one plain JSON file. Under the protected back
// end it is only read once, to seed a first run, and then emptied.
class PlainFileSettingsBackend final : public SettingsBackend {
public:
    explicit PlainFileSettingsBackend(std::filesystem::path file);

    // "settings.json" in the application's data location.
    static std::filesystem::path defaultFile();

    QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter filter) override;
    // One replacement of the whole file (written aside, then renamed over it).
    QCoro::Task<bool> applyBatch(SettingsBatch batch) override;
    QCoro::Task<bool> clearWithParameters(SettingsFilter filter) override;

    const std::filesystem::path& file() const { return _file; }

private:
    Json _read() const;
    bool _write(const Json& document) const;

    std::filesystem::path _file;
};

}  // namespace vx
