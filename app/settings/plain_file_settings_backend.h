#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/foundation/json/json_types.h"
#include "app/foundation/time/clock.h"
#include "app/settings/plain_file_access.h"
#include "app/settings/settings_backend.h"
#include "contract/preferences_channel.h"

namespace vx {

// What the protected document takes; a plain file past it is no settings file of ours.
inline constexpr std::size_t kMaxPlainSettingsBytes = contract::preferences::kMaxDocumentBytes;

// The settings store's own back end: every entry in one plain JSON file. Under the protected back
// end it is only read once, to seed a first run, and then emptied. A file whose content is no JSON
// object (nested too deep included), that is larger than kMaxPlainSettingsBytes, or that is no
// regular file, is never emptied: it is renamed aside whole ("settings.json.unreadable-<UTC
// time>"), onto a name nothing holds, and reads as empty. A link in the file's place is followed
// to the file it leads to, which is then the one read, written and emptied. While the file cannot
// be read now (a permission, the disk, a link whose target is not there or that loops) or cannot
// be examined, every operation throws SettingsUnreadableNow and leaves it as it is; damaged
// content that cannot be moved aside throws StateError. The file is written only when its text
// changes, and a write that did not reach the disk fails and leaves the old file.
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
    struct Entries;

    Entries _read() const;
    std::optional<std::filesystem::path> _asideName() const;
    [[noreturn]] void _refuseUnreadable(const std::string& problem) const;
    bool _write(const Entries& entries, const Json& document, bool clearing) const;

    std::filesystem::path _file;
    std::shared_ptr<const Clock> _clock;
    std::shared_ptr<const PlainFileAccess> _files;
};

}  // namespace vx
