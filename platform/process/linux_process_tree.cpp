#include "platform/process/linux_process_tree.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bounded_input/bounded_file.h"
#include "platform/posix/unique_fd.h"

namespace vx::platform {
namespace {

// A process that keeps forking while it is being killed cannot win for long: every round kills
// what the last one started.
constexpr int kSweepRounds = 64;

constexpr std::uintmax_t kMaxStatBytes = 4096;

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  char state = '?';
  unsigned long long startTime = 0;
};

std::optional<ProcessEntry> ReadEntry(pid_t pid) {
  // One line, far below the bound; read as every file is, never waiting on what lies there.
  BoundedFile read = readBoundedFile("/proc/" + std::to_string(pid) + "/stat", kMaxStatBytes);
  if (read.status != BoundedFile::Status::read) return std::nullopt;
  const std::string line = read.bytes.substr(0, read.bytes.find('\n'));
  // The command name may hold anything, brackets included: the fields start after the last one.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  ProcessEntry entry;
  entry.pid = pid;
  std::string skipped;
  fields >> entry.state >> entry.parent;
  for (int field = 5; field < 22 && fields; ++field) fields >> skipped;
  fields >> entry.startTime;
  if (!fields) return std::nullopt;
  return entry;
}

std::vector<ProcessEntry> ReadAllEntries() {
  std::vector<ProcessEntry> entries;
  DIR* proc = ::opendir("/proc");
  if (!proc) return entries;
  while (const dirent* item = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(item->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    if (auto entry = ReadEntry(static_cast<pid_t>(pid))) entries.push_back(*entry);
  }
  ::closedir(proc);
  return entries;
}

bool Ended(char state) { return state == 'Z' || state == 'X'; }

// The live members of the job as the system shows them now.
std::vector<ProcessEntry> LiveMembers(pid_t reaper) {
  const std::vector<ProcessEntry> entries = ReadAllEntries();
  std::multimap<pid_t, const ProcessEntry*> children;
  for (const ProcessEntry& entry : entries) children.emplace(entry.parent, &entry);
  std::vector<ProcessEntry> members;
  std::vector<pid_t> pending{reaper};
  std::set<pid_t> seen{reaper};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    auto [from, to] = children.equal_range(parent);
    for (auto it = from; it != to; ++it) {
      const ProcessEntry& entry = *it->second;
      if (!seen.insert(entry.pid).second) continue;
      if (!Ended(entry.state)) members.push_back(entry);
      pending.push_back(entry.pid);
    }
  }
  return members;
}

// Through a process descriptor checked against the start time seen, so that an id that passed
// to another process since the scan is never signalled.
UniqueFd Kill(const ProcessEntry& member) {
  UniqueFd handle(static_cast<int>(::syscall(SYS_pidfd_open, member.pid, 0u)));
  if (!handle) return handle;
  const std::optional<ProcessEntry> now = ReadEntry(member.pid);
  if (!now || now->startTime != member.startTime) return UniqueFd();
  if (::syscall(SYS_pidfd_send_signal, handle.get(), SIGKILL, nullptr, 0u) != 0) return UniqueFd();
  return handle;
}

void WaitUntil(const UniqueFd& process, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd ready{process.get(), POLLIN, 0};
    const int outcome = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (outcome >= 0 || errno != EINTR) return;
  }
}

}  // namespace

void EndProcessTree(pid_t reaper, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (int round = 0; round < kSweepRounds; ++round) {
    const std::vector<ProcessEntry> members = LiveMembers(reaper);
    if (members.empty()) break;
    std::vector<UniqueFd> killed;
    for (const ProcessEntry& member : members) {
      if (UniqueFd handle = Kill(member)) killed.push_back(std::move(handle));
    }
    // A killed process hands its children to the reaper as it ends: the next round finds them.
    for (const UniqueFd& handle : killed) WaitUntil(handle, deadline);
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
}

}  // namespace vx::platform
