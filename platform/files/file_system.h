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

// Why a folder could not be held as a private folder.
enum class FolderRefusal {
  None,
  CannotCreate,  // missing, and could not be made
  CannotEnter,   // it exists, but could not be opened
  Link,          // a link lies in its place or on the way to it
  NotAFolder,
  NotOurs,         // another user's folder, or one this user was given and did not make private
  CannotTighten,   // ours, but others' access could not be taken away
  InUseElsewhere,  // another program has it, or one on the way, open to move or remove it
  Remote,          // it lies on another computer, whose server decides who may change it
  Missing,         // it, or one on the way, does not exist, and was not to be made
  NotUsersOwn,     // the folder to make it in is not owned by the user's own account
};

// Whether a held folder's path, given to a child process, leads to it.
enum class PathLead {
  Here,
  Elsewhere,  // to another folder or nowhere, also when that cannot be told
  TooLong,    // longer than the system lets a child process's working folder be
};

class HeldFolder;

struct HeldFolderResult {
  std::shared_ptr<HeldFolder> folder;
  FolderRefusal refusal = FolderRefusal::None;
  std::error_code error;
  // The folder (the one asked for, or one on the way to it) where it stopped.
  std::filesystem::path at;
};

// A private folder, opened and checked once and held until the last owner lets it go. Every name
// is one entry directly inside this very folder, reached from it without following a link, so a
// link put in the folder's place, in its path or in an entry's place, also meanwhile, leads
// nowhere else. Names with a separator, "." or ".." are refused. Any thread.
class HeldFolder {
 public:
  explicit HeldFolder(std::filesystem::path path) : path_(std::move(path)) {}
  virtual ~HeldFolder() = default;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Where the folder lay when it was checked; for messages and a child process's folder. Under
  // Windows the path keeps leading here while held: neither the folder nor one on its way can be
  // moved or removed meanwhile, though an empty one can be made a mount point in place, so a
  // caller keeps something in it held too. Under Linux they can be moved.
  const std::filesystem::path& Path() const { return path_; }
  // Whether Path(), opened as a child process opens it (following links), reaches this very
  // folder now.
  virtual PathLead PathLeadsHere() = 0;

  // The folder `name` inside this one, made owner-only when missing, then checked and held as
  // FileSystem::HoldPrivateDirectory does.
  virtual HeldFolderResult HoldPrivateFolder(std::string_view name) = 0;
  // What the entry itself is (a link is reported as a link); empty when that cannot be told.
  virtual std::optional<PathKind> Query(std::string_view name) = 0;
  virtual std::optional<std::uint64_t> FileSize(std::string_view name) = 0;
  // The whole content of a regular file; empty on any failure or past maxBytes.
  virtual std::optional<std::string> ReadRegularFile(std::string_view name,
                                                     std::uint64_t maxBytes) = 0;
  // A new owner-only file; an older file or link of that name is replaced, never followed.
  virtual std::unique_ptr<WritableFile> CreateNewFile(std::string_view name) = 0;
  // The same, and the file goes when it is closed. Under Windows it goes through its own handle
  // (also when this process dies), so no file of that name another program made meanwhile is
  // removed in its place.
  virtual std::unique_ptr<WritableFile> CreateFileRemovedOnClose(std::string_view name) = 0;
  // Replaces `to` by `from` in one atomic step and returns once the move is on the disk.
  virtual bool MoveReplace(std::string_view from, std::string_view to) = 0;
  // Removes the entry itself (a file, a link, an empty folder); false when nothing was removed.
  virtual bool Remove(std::string_view name) = 0;
  // Removes the entry only when it is a regular file; false when nothing was removed.
  virtual bool RemoveFile(std::string_view name) = 0;
  // The entries, not recursively; empty when the folder cannot be read.
  virtual std::optional<std::vector<DirectoryEntry>> List() = 0;
  // Creates a new log file; never opens or truncates an existing one.
  virtual LogOpenResult CreateLogFile(std::string_view name) = 0;

  // Why the call just made on this thread (of this folder or of a file it made) failed, in the
  // system's own terms; only meaningful right after a failure.
  virtual std::error_code LastError() const { return {errno, std::generic_category()}; }

 private:
  const std::filesystem::path path_;
};

// Whether a name is one entry directly inside a folder.
bool IsPlainEntryName(std::string_view name);

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // What is at the path itself (a link is reported as a link); empty when that cannot be told.
  virtual std::optional<PathKind> Query(const std::filesystem::path& path) = 0;

  // Creates the folder and its missing parents owner-only, one step at a time from the root, and
  // holds it: a directory owned by this user, with no access for anyone else (tightened when it
  // is ours). A link on the way is refused unless it lies where only the administrator can put
  // one (see the implementations).
  virtual HeldFolderResult HoldPrivateDirectory(const std::filesystem::path& path) = 0;
  // The same, letting the folder go at once.
  std::error_code EnsurePrivateDirectory(const std::filesystem::path& path) {
    return HoldPrivateDirectory(path).error;
  }
  // The folder `name` inside `base`, made owner-only when missing and held as
  // HoldPrivateDirectory holds it, but only where the user could make it without elevation:
  // `base` is owned by the user's own account (judged on the folder opened, not on its path
  // looked at again). `base` is the user's own folder: where a link or mount point lies on the
  // way to it, it is resolved once to where it finally lies and walked from there; `name` is
  // never a link. Otherwise nothing is made or changed; `base` itself never is. Windows, where the
  // host runs elevated, makes no missing `base` (Missing); Linux, where it runs as the user, makes
  // it as HoldPrivateDirectory does.
  virtual HeldFolderResult HoldPrivateDirectoryInUsersFolder(const std::filesystem::path& base,
                                                             std::string_view name) = 0;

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
// The same within one held folder.
ReplaceStatus ReplaceFileAtomically(HeldFolder& folder, std::string_view target,
                                    std::string_view temporary, std::string_view bytes,
                                    std::error_code* cause = nullptr);

}  // namespace vx::platform
