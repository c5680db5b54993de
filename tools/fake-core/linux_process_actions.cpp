/*
 * Carries out on Linux what a scenario asks of the process itself: raw reads and writes on the
 * standard descriptors, death by exit code or signal, and a forked child that lingers. Both the
 * child and the deliberate exits end through _exit, which skips exit handlers.
 */
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "process_actions.h"
#include "scenario.h"

namespace fake_core {

namespace {

void WriteTo(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A pipe may take only part of the bytes, so each pass resumes at done; an error other than
    // EINTR drops the rest.
    const ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    done += static_cast<std::size_t>(count);
  }
}

}  // namespace

void WriteOut(const std::string& bytes) { WriteTo(STDOUT_FILENO, bytes); }
void WriteError(const std::string& bytes) { WriteTo(STDERR_FILENO, bytes); }

std::string ReadAllInput() {
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // Zero is end of input; a read error also ends here, returning what has arrived so far.
    if (count <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

void CloseInput() { ::close(STDIN_FILENO); }

[[noreturn]] void Crash(const std::string& name) {
  static const std::map<std::string, int> kSignals = {
      {"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}, {"SIGILL", SIGILL},  {"SIGFPE", SIGFPE},
      {"SIGBUS", SIGBUS},   {"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
  auto it = kSignals.find(name);
  // An unlisted name falls back to SIGSEGV.
  const int signal = it == kSignals.end() ? SIGSEGV : it->second;
  const rlimit noCoreFile{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCoreFile);
  // Not the sanitizers' handlers: the process must die of the signal itself.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(125);
}

void SpawnHolder(int milliseconds, const std::filesystem::path& dataFolder, bool ownSession) {
  const pid_t child = ::fork();
  // The parent returns at once, as it does when fork fails with -1.
  if (child != 0) return;
  if (ownSession) ::setsid();
  { std::ofstream(dataFolder / kHolderPidFile) << ::getpid() << '\n'; }
  // The pid file is already closed, so it can be read during the sleep, while inherited
  // descriptors stay open.
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  ::_exit(0);
}

[[noreturn]] void ExitNow(int code) { ::_exit(code); }

[[noreturn]] void RunForever() {
  while (true) ::pause();
}

bool RunAsHolder(int, char**) { return false; }

std::filesystem::path PathArgument(int index, char** argv) { return argv[index]; }

}  // namespace fake_core
