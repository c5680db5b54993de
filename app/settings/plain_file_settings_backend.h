#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "app/foundation/time/clock.h"
#include "app/settings/settings_backend.h"

namespace vx {

// The settings store's own back end: every entry in one plain JSON file. Under the protected back
// end it is only read once, to seed a first run, and then emptied. A file that cannot be read is
// never emptied: it is renamed aside whole ("settings.json.unreadable-<UTC time>") and reads as
// empty; while it cannot be moved, writes fail and leave it as it is.
class PlainFileSettingsBackend final : public SettingsBackend {
public:
    // The clock names a set-aside file; none means the system's.
    explicit PlainFileSettingsBackend(std::filesystem::path file, std::shared_ptr<const Clock> clock = nullptr);

    // "settings.json" in the application's data location.
    static std::filesystem::path defaultFile();

    QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter filter) override;
    // One replacement of the whole file (written aside, then renamed over it).
    QCoro::Task<bool> applyBatch(SettingsBatch batch) override;
    QCoro::Task<bool> clearWithParameters(SettingsFilter filter) override;

    const std::filesystem::path& file() const { return _file; }

private:
    std::optional<Json> _read() const;
    std::filesystem::path _asideName() const;
    bool _write(const Json& document) const;

    std::filesystem::path _file;
    std::shared_ptr<const Clock> _clock;
};

}  // namespace vx
