#pragma once

#include <cstddef>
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

    // What the entry `file` itself is, without opening it (a FIFO would wait for a writer) and
    // without following a link: a link answers symlink. not_found when nothing is there; none,
    // with the reason, when it cannot be told.
    virtual std::filesystem::file_type type(const std::filesystem::path& file, std::string& why) const;
    // The file a link leads to through every further link; none, with the reason, when it leads
    // nowhere now (its target is not there, or the links loop).
    virtual std::optional<std::filesystem::path> linkTarget(const std::filesystem::path& link, std::string& why) const;
    // At most `maxBytes` of the file, from its start.
    virtual std::optional<std::string> read(const std::filesystem::path& file, std::size_t maxBytes,
                                            std::string& why) const;
    // Never replaces what is at `to`: an entry there fails the rename.
    virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why) const;
    // Puts `bytes` in place of the file whole. True only once every byte was written, synced and the
    // new file took the old one's place; on any failure the old file stays as it was.
    virtual bool replace(const std::filesystem::path& file, std::string_view bytes, std::string& why) const;
    // Waits until what the open `file` holds is on the disk itself (fsync, FlushFileBuffers): only
    // there does a network or quota file system report a shortfall.
    virtual bool sync(QFileDevice& file, std::string& why) const;
    // Removes the entry itself; a link goes, not what it leads to.
    virtual bool remove(const std::filesystem::path& file, std::string& why) const;
};

}  // namespace vx
