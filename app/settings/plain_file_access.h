#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class QFileDevice;

namespace vx {

// The plain settings store's few file operations, in one object so that a test can fail them as
// a disk, a permission or another program holding the file would. A failure answers false (or
// nothing) and puts the system's reason in `why`. Any thread.
class PlainFileAccess {
public:
    virtual ~PlainFileAccess() = default;

    // What `file` is, without opening it: opening a FIFO would wait for a writer. not_found when
    // nothing is there; none, with the reason, when it cannot be told.
    virtual std::filesystem::file_type type(const std::filesystem::path& file, std::string& why) const;
    virtual std::optional<std::string> read(const std::filesystem::path& file, std::string& why) const;
    virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why) const;
    // Puts `bytes` in place of the file whole. True only once every byte was written, synced and the
    // new file took the old one's place; on any failure the old file stays as it was.
    virtual bool replace(const std::filesystem::path& file, std::string_view bytes, std::string& why) const;
    // Waits until what the open `file` holds is on the disk itself (fsync, FlushFileBuffers): only
    // there does a network or quota file system report a shortfall.
    virtual bool sync(QFileDevice& file, std::string& why) const;
    virtual bool remove(const std::filesystem::path& file, std::string& why) const;
};

}  // namespace vx
