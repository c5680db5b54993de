#pragma once
// The Windows file services the host uses (CreateFileW, FlushFileBuffers, MoveFileExW, directory
// enumeration), narrowed to what it needs. Paths that reach the host's private data go through
// here so that folders are created owner-only and links are never followed.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vx::platform {

enum class PathKind { Missing, RegularFile, Directory, Symlink, Other };

// A file being written; nothing reaches the target name until the caller moves it there.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool Write(std::string_view bytes) = 0;
  // Returns only once the bytes are on the disk.
  virtual bool Flush() = 0;
  virtual bool Close() = 0;
};

// A log opened in text mode, as the Windows C runtime does it: every line feed reaches the disk as
// CR LF. Each Write goes to the file at once; it answers why the text did not reach the file whole
// (a full disk, say: part of it may be there), or an empty code.
class LogFile {
 public:
  virtual ~LogFile() = default;
  virtual std::error_code Write(std::string_view text) = 0;
};

struct DirectoryEntry {
  std::string name;
  bool isRegularFile = false;
  // Nanoseconds since 1970; empty when the entry could not be inspected.
  std::optional<std::int64_t> lastWriteTime;
};

enum class LogOpenStatus { Opened, AlreadyExists, Failed };

struct LogOpenResult {
  LogOpenStatus status = LogOpenStatus::Failed;
  std::unique_ptr<LogFile> file;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // What is at the path itself (a link is reported as a link); empty when that cannot be told.
  virtual std::optional<PathKind> Query(const std::filesystem::path& path) = 0;

  // Creates the folder and its missing parents owner-only, then checks the folder: a directory
  // (not a link) owned by this user, with no access for anyone else (tightened when it is ours).
  virtual std::error_code EnsurePrivateDirectory(const std::filesystem::path& path) = 0;

  virtual std::optional<std::uint64_t> FileSize(const std::filesystem::path& path) = 0;

  // The whole content of a regular file, opened without following a link; empty on any failure
  // or when the file holds more than maxBytes.
  virtual std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                                     std::uint64_t maxBytes) = 0;

  // A new owner-only file at the path; an older file of that name is replaced, a link there is
  // removed rather than followed.
  virtual std::unique_ptr<WritableFile> CreateNewFile(const std::filesystem::path& path) = 0;

  // Replaces `to` by `from` in one atomic step and returns once the move is on the disk.
  virtual bool MoveReplace(const std::filesystem::path& from, const std::filesystem::path& to) = 0;

  // Removes a file (or an empty folder); false when nothing was removed.
  virtual bool Remove(const std::filesystem::path& path) = 0;

  // Removes the regular file `name` directly inside this very folder; a link in the folder's place
  // or in the file's, also one put there meanwhile, is never followed and nothing is removed.
  // False when nothing was removed.
  virtual bool RemoveFileIn(const std::filesystem::path& folder, std::string_view name) = 0;

  // The entries of one folder, not recursively; empty when the folder cannot be read.
  virtual std::optional<std::vector<DirectoryEntry>> ListDirectory(
      const std::filesystem::path& folder) = 0;

  // Creates a new log file; never opens or truncates an existing one. The file comes only into
  // the folder the path names, never through a link: a link in the folder's place, also one put
  // there while the file is being made, leaves no file anywhere and answers Failed.
  virtual LogOpenResult CreateLogFile(const std::filesystem::path& path) = 0;

  // Why the call just made on this thread (of this object or of a file it made) failed, in the
  // system's own terms; only meaningful right after a failure.
  virtual std::error_code LastError() const { return {errno, std::generic_category()}; }
};

enum class ReplaceStatus { Replaced, CreateFailed, CommitFailed };

// Writes bytes through `temporary` (created, written, flushed, moved over `target`). On failure the
// target is unchanged and the temporary file is gone, unless it could not be created at all;
// `cause`, when given, gets the system's reason of the step that failed.
ReplaceStatus ReplaceFileAtomically(FileSystem& files, const std::filesystem::path& target,
                                    const std::filesystem::path& temporary, std::string_view bytes,
                                    std::error_code* cause = nullptr);

}  // namespace vx::platform
