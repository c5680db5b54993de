#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <sstream>
#include <string>

#include "bounded_input/bounded_file.h"
#include "platform/process_info/linux_process_info.h"

namespace vx::platform {
namespace {

constexpr std::uintmax_t kMaxStatBytes = 4096;

// Field 7 of /proc/<pid>/stat (after the command name in parentheses, which may hold spaces).
std::optional<long> ControllingTerminal(const std::string& statFile) {
  // One line, far below the bound; read as every file is, never waiting on what lies there.
  BoundedFile read = readBoundedFile(statFile, kMaxStatBytes);
  if (read.status != BoundedFile::Status::read) return std::nullopt;
  const std::string stat = read.bytes.substr(0, read.bytes.find('\n'));
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, terminal = 0;
  if (!(fields >> state >> parent >> group >> session >> terminal)) return std::nullopt;
  return terminal;
}

}  // namespace

std::uint32_t LinuxProcessInfo::CurrentProcessId() {
  return static_cast<std::uint32_t>(::getpid());
}

std::uint32_t LinuxProcessInfo::ParentProcessId() {
  return static_cast<std::uint32_t>(::getppid());
}

std::uint32_t LinuxProcessInfo::ConsoleProcessCount() {
  const auto own = ControllingTerminal("/proc/self/stat");
  if (!own || *own == 0) return 0;
  DIR* processes = ::opendir("/proc");
  if (!processes) return 0;
  std::uint32_t count = 0;
  while (const dirent* entry = ::readdir(processes)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    if (ControllingTerminal(std::string("/proc/") + entry->d_name + "/stat") == own) ++count;
  }
  ::closedir(processes);
  return count;
}

}  // namespace vx::platform
