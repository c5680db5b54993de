#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/json/json_types.h"
#include "app/foundation/time/clock.h"
#include "app/settings/plain_file_access.h"
#include "app/settings/settings_backend.h"

namespace vx {

// The settings store's own back end: every entry in one plain JSON file. Under the protected back
// end it is only read once, to seed a first run, and then emptied. A file whose content is no JSON
// object, or that is no regular file, is never emptied: it is renamed aside whole
// ("settings.json.unreadable-<UTC time>") and reads as empty. While it cannot be read (a
// permission, the disk), cannot be examined, or cannot be moved, every operation throws and leaves
// it as it is. The file is written only when its text changes, and a write that did not reach the
// disk fails and leaves the old file.
class PlainFileSettingsBackend final : public SettingsBackend {
public:
    // The clock names a set-aside file; none means the system's. No file access means the real one.
    explicit PlainFileSettingsBackend(std::filesystem::path file, std::shared_ptr<const Clock> clock = nullptr,
                                      std::shared_ptr<const PlainFileAccess> files = nullptr);

    // "settings.json" in the application's data location.
    static std::filesystem::path defaultFile();

    QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter filter) override;
    // One replacement of the whole file (written aside, then renamed over it).
    QCoro::Task<bool> applyBatch(SettingsBatch batch) override;
    QCoro::Task<bool> clearWithParameters(SettingsFilter filter) override;

    const std::filesystem::path& file() const { return _file; }

private:
    Json _read() const;
    std::optional<std::filesystem::path> _asideName() const;
    [[noreturn]] void _refuse(const std::string& problem) const;
    bool _write(const Json& document) const;

    std::filesystem::path _file;
    std::shared_ptr<const Clock> _clock;
    std::shared_ptr<const PlainFileAccess> _files;
};

}  // namespace vx
