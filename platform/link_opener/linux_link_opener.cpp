#include "platform/link_opener/linux_link_opener.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace vx::platform {

LinuxLinkOpener::LinuxLinkOpener(Spawn spawn) : spawn_(std::move(spawn)) {}

LinkOpenResult LinuxLinkOpener::OpenLink(const std::string& link) {
  if (!IsOpenableLink(link)) return LinkOpenResult::Refused;
  return spawn_({"xdg-open", link}) ? LinkOpenResult::Opened : LinkOpenResult::Failed;
}

bool LinuxLinkOpener::SpawnDetached(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // An ignored signal stays ignored across exec: the executable's own SIGPIPE is not the program's.
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return false;
  sigset_t byDefault;
  sigemptyset(&byDefault);
  sigaddset(&byDefault, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &byDefault);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, args[0], nullptr, &attributes, args.data(), environ);
  ::posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return false;
  // xdg-open hands the link to the desktop and ends; its exit says nothing about the browser, so
  // it is only reaped.
  std::thread([child] {
    int status = 0;
    ::waitpid(child, &status, 0);
  }).detach();
  return true;
}

}  // namespace vx::platform
