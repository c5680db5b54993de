/*
 * Finds the user's folders from environment variables, with the password database and the per-user
 * runtime folder as fallbacks. The environment lookup and the runtime root are passed in, so both
 * can be replaced. Nothing is cached: each call looks again.
 */
#include "platform/shell_folders/linux_shell_folders.h"

#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/files/linux_file_system.h"

namespace vx::platform {
namespace {

// An unset, empty or relative value counts as absent, so callers go on to their next source
// instead of using a path that depends on the working directory.
std::optional<std::filesystem::path> AbsoluteOrNothing(const std::optional<std::string>& value) {
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}


std::optional<std::filesystem::path> PasswordHome() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives result 0 with found null, so both are tested. pw_dir points into
  // buffer and is copied before that goes away.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return std::nullopt;
  }
  return AbsoluteOrNothing(std::string(found->pw_dir));
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool IsPrivateFolder(const std::filesystem::path& path) {
  struct stat st {};
  // lstat does not follow a final link, so a link fails the folder test. Mode 0700 passes; 0750
  // leaves 050 under the mask and fails.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

LinuxShellFolders::LinuxShellFolders(EnvironmentLookup environment,
                                     std::filesystem::path runUserRoot)
    : environment_(std::move(environment)), runUserRoot_(std::move(runUserRoot)) {}

std::optional<std::filesystem::path> LinuxShellFolders::LocalAppDataFolder() {
  if (auto dataHome = AbsoluteOrNothing(environment_("XDG_DATA_HOME"))) return UsersFolderAsItLies(*dataHome);
  auto home = AbsoluteOrNothing(environment_("HOME"));
  if (!home) home = PasswordHome();
  if (!home) return std::nullopt;
  return UsersFolderAsItLies(*home / ".local" / "share");
}

std::optional<std::filesystem::path> LinuxShellFolders::TempFolder() {
  if (auto runtime = AbsoluteOrNothing(environment_("XDG_RUNTIME_DIR"))) {
    const std::filesystem::path lies = UsersFolderAsItLies(*runtime);
    // Links are resolved before this test, because IsPrivateFolder refuses a link. A runtime
    // folder that fails it is passed over for the per-user one.
    if (IsPrivateFolder(lies)) return lies;
  }
  auto perUser = runUserRoot_ / std::to_string(::geteuid());
  if (IsPrivateFolder(perUser)) return perUser;
  return std::nullopt;
}

std::optional<std::filesystem::path> LinuxShellFolders::ModuleFileName() {
  std::vector<char> buffer(PATH_MAX);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink adds no terminating NUL and cuts silently, so a result that fills the buffer may be
  // incomplete and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return std::filesystem::path(std::string(buffer.data(), static_cast<std::size_t>(n)));
}

}  // namespace vx::platform
