#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/link_opener/linux_link_opener.h"
#include "platform/posix/unique_fd.h"
#include "platform/process/linux_pipes.h"
#include "platform/process/linux_process_launcher.h"
#include "platform/process/linux_windows_codes.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace vx::platform {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;

constexpr auto kBound = 10s;

// One process of /bin/sh (or another program) with its two pipes, created suspended.
struct Launched {
  Launched(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
           const std::filesystem::path& program = "/bin/sh") {
    std::optional<OutputPipe> madeOutput = launcher.CreateOutputPipe();
    std::optional<InputPipe> madeInput = launcher.CreateInputPipe();
    if (!madeOutput || !madeInput) return;  // no process, which the test asserts on
    output = std::move(*madeOutput);
    input = std::move(*madeInput);
    LaunchResult result = launcher.CreateSuspended(
        {program, arguments, folder, input.read.get(), output.write.get()});
    process = std::move(result.process);
    error = result.error;
    output.write.reset();
    input.read.reset();
  }
  ~Launched() {
    if (process) process->Terminate(1);
  }
  std::string ReadToEnd() {
    std::string bytes;
    char buffer[256];
    while (std::size_t count = output.read->Read(buffer, sizeof buffer))
      bytes.append(buffer, count);
    return bytes;
  }
  std::string ReadLine() {
    std::string bytes;
    char c;
    while (output.read->Read(&c, 1) == 1 && c != '\n') bytes += c;
    return bytes;
  }

  LinuxProcessLauncher launcher;
  OutputPipe output;
  InputPipe input;
  std::unique_ptr<Process> process;
  std::uint32_t error = 0;
};

std::vector<std::string> Script(const std::string& text) { return {"-c", text}; }

// Bounded: the kernel ends the process on its own time.
bool Gone(int pid) {
  return test::eventually(
      [&] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        return !std::getline(stat, line) || line.substr(line.rfind(')') + 2, 1) == "Z";
      },
      kBound);
}

TEST(LinuxProcess, RunsNothingUntilResumedThenItsProgramWithTheGivenHandles) {
  TempFolder temp;
  Launched core(Script("touch ran; pwd; cat; echo to-error >&2; exit 7"), temp.path());
  ASSERT_TRUE(core.process) << core.error;
  EXPECT_EQ(core.process->ExitCode(), kStillActive);
  EXPECT_FALSE(std::filesystem::exists(temp / "ran")) << "suspended";

  ASSERT_TRUE(core.process->Resume());
  ASSERT_TRUE(core.input.write->WriteAll("from the host\n"));
  core.input.write->Close();
  EXPECT_EQ(core.ReadToEnd(), temp.path().string() + "\nfrom the host\nto-error\n");
  EXPECT_TRUE(core.process->WaitForExit(kBound));
  EXPECT_EQ(core.process->ExitCode(), 7u);
  EXPECT_EQ(core.process->ExitCode(), 7u) << "read as often as asked";
  EXPECT_TRUE(std::filesystem::exists(temp / "ran"));
}

// A launch must not share the host's pages for copying: a large host would then take a page fault
// for every page it writes afterwards, and a 4 MiB configuration costs thousands of them.
TEST(LinuxProcess, ALaunchLeavesTheHostsMemoryItsOwnAndTheChildItsEnvironment) {
  TempFolder temp;
  const long page = ::sysconf(_SC_PAGESIZE);
  std::vector<char> memory(std::size_t{8} << 20);
  for (std::size_t at = 0; at < memory.size(); at += page) memory[at] = 1;
  ::setenv("VX_LAUNCH_TEST_MARK", "inherited", 1);

  Launched core(Script("echo \"$VX_LAUNCH_TEST_MARK\""), temp.path());
  ASSERT_TRUE(core.process) << core.error;
  rusage before{};
  ::getrusage(RUSAGE_THREAD, &before);
  for (std::size_t at = 0; at < memory.size(); at += page) memory[at] = 2;
  rusage after{};
  ::getrusage(RUSAGE_THREAD, &after);
  const long pages = static_cast<long>(memory.size()) / page;
  EXPECT_LT(after.ru_minflt - before.ru_minflt, pages / 8)
      << "of " << pages << " pages written while the child waited";

  ASSERT_TRUE(core.process->Resume());
  EXPECT_EQ(core.ReadLine(), "inherited");
  EXPECT_TRUE(core.process->WaitForExit(kBound));
  ::unsetenv("VX_LAUNCH_TEST_MARK");
}

TEST(LinuxProcess, ANeverResumedProcessEndsWithItsHandle) {
  TempFolder temp;
  Launched core(Script("touch ran"), temp.path());
  ASSERT_TRUE(core.process) << core.error;
  const int pid = static_cast<int>(core.process->ProcessId());
  core.process.reset();
  EXPECT_TRUE(Gone(pid));
  EXPECT_FALSE(std::filesystem::exists(temp / "ran"));
}

TEST(LinuxProcess, ExitCodesAsWindowsReportsThem) {
  struct Case {
    std::string script;
    std::optional<std::uint32_t> terminateWith;
    std::uint32_t code;
  };
  TempFolder temp;
  for (const Case& c :
       {Case{"exit 0", {}, 0}, Case{"exit 255", {}, 255}, Case{"kill -SEGV $$", {}, 0xC0000005u},
        Case{"kill -ABRT $$", {}, 0xC0000409u}, Case{"kill -TERM $$", {}, 1},
        Case{"sleep 60", 0, 0}, Case{"sleep 60", 1, 1}}) {
    Launched core(Script(c.script), temp.path());
    ASSERT_TRUE(core.process) << c.script << ": " << core.error;
    ASSERT_TRUE(core.process->Resume());
    if (c.terminateWith) EXPECT_TRUE(core.process->Terminate(*c.terminateWith));
    ASSERT_TRUE(core.process->WaitForExit(kBound)) << c.script;
    EXPECT_EQ(core.process->ExitCode(), c.code) << c.script;
    EXPECT_FALSE(core.process->Terminate(9)) << "it has ended";
  }
}

TEST(LinuxProcess, AWaitWithALimitEndsAtTheLimit) {
  TempFolder temp;
  Launched core(Script("exec sleep 60"), temp.path());
  ASSERT_TRUE(core.process) << core.error;
  ASSERT_TRUE(core.process->Resume());
  EXPECT_FALSE(core.process->WaitForExit(20ms));
  EXPECT_EQ(core.process->ExitCode(), kStillActive);
}

TEST(LinuxProcess, CreationFailsWithTheWindowsErrorCode) {
  TempFolder temp;
  test::WriteAll(temp / "plain.txt", "not a program");
  std::filesystem::create_directories(temp / "folder");
  struct Case {
    std::filesystem::path program;
    std::filesystem::path folder;
    std::uint32_t error;
  };
  for (const Case& c :
       {Case{temp / "missing", temp.path(), 2}, Case{temp / "plain.txt", temp.path(), 5},
        Case{temp / "folder", temp.path(), 5},
        Case{"/bin/sh", temp / "no-such-folder", kErrorDirectory}}) {
    Launched core(Script("exit 0"), c.folder, c.program);
    EXPECT_FALSE(core.process) << c.program;
    EXPECT_EQ(core.error, c.error) << c.program;
  }
}

TEST(LinuxProcess, AProgramThatCannotRunFailsItsResume) {
  TempFolder temp;
  test::WriteAll(temp / "broken",
                 "\x7f"
                 "ELF but not really");
  ::chmod((temp / "broken").c_str(), 0700);
  Launched core({}, temp.path(), temp / "broken");
  ASSERT_TRUE(core.process) << core.error;
  EXPECT_FALSE(core.process->Resume());
  EXPECT_TRUE(core.process->WaitForExit(kBound));
}

TEST(LinuxJob, ClosingTheJobEndsEverythingItsProcessStarted) {
  struct Case {
    std::string name;
    std::string script;  // prints the pid of the process that must end with the job
  };
  // Each case leaves the core's tree differently: in its group, in a session of its own below the
  // living core, orphaned below a core that has ended, and orphaned one level further down.
  for (const Case& c : {
           Case{"child", "sleep 60 & echo $!; wait"},
           Case{"own session", "setsid sleep 60 & echo $!; wait"},
           Case{"core ended", "setsid sleep 60 & echo $!"},
           Case{"grandchild", "sh -c 'setsid sleep 60 & echo $!'; sleep 60"},
       }) {
    TempFolder temp;
    Launched core(Script(c.script), temp.path());
    ASSERT_TRUE(core.process) << c.name << ": " << core.error;
    auto job = core.launcher.CreateKillOnCloseJob();
    ASSERT_TRUE(job) << c.name;
    ASSERT_TRUE(job->Assign(*core.process)) << c.name;
    ASSERT_TRUE(core.process->Resume()) << c.name;
    const int child = std::stoi(core.ReadLine());

    job.reset();
    EXPECT_TRUE(core.process->WaitForExit(kBound)) << c.name;
    EXPECT_TRUE(Gone(child)) << c.name << ": the core's descendant is in the job too";
    EXPECT_EQ(core.ReadToEnd(), "") << c.name << ": and the output pipe broke";
    EXPECT_TRUE(test::eventually(
        [&] { return !std::filesystem::exists("/proc/" + std::to_string(child)); }, kBound))
        << c.name << ": and its reaper reaped it";
  }
}

// A program the host's own libraries start stays in the host's process group: no job takes it.
TEST(LinuxJob, AProgramTheHostStartedItselfIsInNoJob) {
  TempFolder temp;
  char sleepWord[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {sleepWord, seconds, nullptr};
  pid_t helper = 0;
  ASSERT_EQ(::posix_spawnp(&helper, "sleep", nullptr, nullptr, argv, environ), 0);

  Launched core(Script("setsid sleep 60 & echo $!"), temp.path());
  ASSERT_TRUE(core.process) << core.error;
  auto job = core.launcher.CreateKillOnCloseJob();
  ASSERT_TRUE(job);
  ASSERT_TRUE(job->Assign(*core.process));
  ASSERT_TRUE(core.process->Resume());
  const int orphan = std::stoi(core.ReadLine());
  job.reset();
  EXPECT_TRUE(Gone(orphan));

  int status = 0;
  EXPECT_EQ(::waitpid(helper, &status, WNOHANG), 0) << "the helper still runs";
  ::kill(helper, SIGKILL);
  EXPECT_EQ(::waitpid(helper, &status, 0), helper);
}

// Started the way the link opener starts xdg-open, through a shell that ends at once: a program
// in a session of its own whose parent is gone, like the browser that xdg-open hands a link to.
// The test ends it.
struct OpenedProgram {
  explicit OpenedProgram(const TempFolder& temp) {
    const std::string file = (temp / "opened").string();
    const bool spawned = LinuxLinkOpener::SpawnDetached(
        {"sh", "-c",
         "setsid sleep 60 & echo \"$$ $!\" >'" + file + ".part' && mv '" + file + ".part' '" +
             file + "'"});
    if (!spawned ||
        !test::eventually([&] { return std::filesystem::exists(file); }, kBound)) {
      return;
    }
    std::ifstream(file) >> shell >> pid;
    handle = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)));
  }
  ~OpenedProgram() {
    if (!handle || ::syscall(SYS_pidfd_send_signal, handle.get(), SIGKILL, nullptr, 0u) != 0) return;
    pollfd ended{handle.get(), POLLIN, 0};
    ::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(kBound).count()));
  }
  bool Orphaned() const {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    return fields && parent != shell;
  }
  bool Alive() const {
    pollfd ended{handle.get(), POLLIN, 0};
    return ::poll(&ended, 1, 0) == 0;
  }

  pid_t shell = 0;
  pid_t pid = 0;
  UniqueFd handle;
};

// Closing the core's job leaves a program that the host opened, though it left its session and
// lost its parent while the job was open.
TEST(LinuxJob, AProgramTheHostOpenedIsInNoJob) {
  TempFolder temp;
  Launched core(Script("echo started; exec sleep 60"), temp.path());
  ASSERT_TRUE(core.process) << core.error;
  auto job = core.launcher.CreateKillOnCloseJob();
  ASSERT_TRUE(job);
  OpenedProgram opened(temp);
  ASSERT_TRUE(opened.handle) << "the program was opened";
  ASSERT_TRUE(test::eventually([&] { return opened.Orphaned(); }, kBound)) << "its shell ended";
  ASSERT_TRUE(job->Assign(*core.process));
  ASSERT_TRUE(core.process->Resume());
  EXPECT_EQ(core.ReadLine(), "started");

  job.reset();
  EXPECT_TRUE(core.process->WaitForExit(kBound)) << "the core ended with its job";
  EXPECT_TRUE(opened.Alive()) << "the opened program did not";
}

// A process that answers one line and then only a signal ends (not the end of its input, which a
// host that goes takes with it), launched and resumed by a thread that has ended since: gone from
// the system, not merely joined (the kernel signals a thread's children after a join of it has
// returned). Empty when a step failed.
std::unique_ptr<Launched> LaunchFromAnEndedThread(const std::filesystem::path& folder) {
  std::unique_ptr<Launched> core;
  pid_t starter = 0;
  bool resumed = false;
  std::thread([&] {
    starter = static_cast<pid_t>(::syscall(SYS_gettid));
    core = std::make_unique<Launched>(Script("read line; echo \"$line\"; exec sleep 60"), folder);
    resumed = core->process && core->process->Resume();
  }).join();
  const bool ended = test::eventually(
      [&] { return ::syscall(SYS_tgkill, ::getpid(), starter, 0) != 0 && errno == ESRCH; }, kBound);
  if (!resumed || !ended) return nullptr;
  return core;
}

// It still runs: it hands a line back.
bool Answers(Launched& core) {
  return core.input.write->WriteAll("still here\n") && core.ReadLine() == "still here";
}

TEST(LinuxProcess, OutlivesTheThreadThatStartedItUntilItIsStopped) {
  TempFolder temp;
  std::unique_ptr<Launched> core = LaunchFromAnEndedThread(temp.path());
  ASSERT_TRUE(core) << "launched and resumed by a thread that ended";
  EXPECT_TRUE(Answers(*core));
  EXPECT_TRUE(core->process->Terminate(3)) << "it ran until it was stopped";
  EXPECT_TRUE(core->process->WaitForExit(kBound));
  EXPECT_EQ(core->process->ExitCode(), 3u);
}

// A helper process is the host: it launches from a thread that ends, sees its core run, reports
// the core's id and ends without cleaning anything up.
TEST(LinuxProcess, EndsWithTheHostProcess) {
  for (const bool killed : {false, true}) {
    const char* const how = killed ? "killed host" : "exited host";
    TempFolder temp;
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
      std::unique_ptr<Launched> core = LaunchFromAnEndedThread(temp.path());
      const pid_t running =
          core && Answers(*core) ? static_cast<pid_t>(core->process->ProcessId()) : 0;
      if (::write(report[1], &running, sizeof running) != static_cast<ssize_t>(sizeof running)) {
        ::_exit(2);
      }
      if (killed) ::raise(SIGKILL);
      ::_exit(0);
    }
    ::close(report[1]);
    pid_t core = 0;
    pollfd reported{report[0], POLLIN, 0};
    const int limit = static_cast<int>(std::chrono::milliseconds(3 * kBound).count());
    const bool heard = ::poll(&reported, 1, limit) == 1 &&
                       ::read(report[0], &core, sizeof core) == static_cast<ssize_t>(sizeof core);
    ::close(report[0]);
    if (!heard) ::kill(host, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host) << how;
    ASSERT_TRUE(heard && core > 0) << how << ": its core ran after its starter ended";
    EXPECT_TRUE(killed ? WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                       : WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << how;
    EXPECT_TRUE(Gone(core)) << how;
    ::waitpid(core, &status, WNOHANG);  // ours to reap when this process adopted it
  }
}

TEST(LinuxPipes, BlockedCallsGiveUpWhenCancelled) {
  TempFolder temp;
  LinuxProcessLauncher launcher;
  std::optional<OutputPipe> output = launcher.CreateOutputPipe();
  std::optional<InputPipe> input = launcher.CreateInputPipe();
  ASSERT_TRUE(output && input);
  auto* unread = dynamic_cast<LinuxChildPipeEnd*>(input->read.get());
  ASSERT_TRUE(unread);
  const int capacity = ::fcntl(unread->fd(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  Launched core(Script("exec sleep 60"), temp.path());
  ASSERT_TRUE(core.process) << core.error;
  ASSERT_TRUE(core.process->Resume());
  std::unique_ptr<ProcessWaiter> waiter = core.process->DuplicateForWaiting();
  ASSERT_TRUE(waiter);

  std::size_t read = 1;
  bool written = true, ended = true;
  std::thread reader([&] {
    char buffer[16];
    read = output->read->Read(buffer, sizeof buffer);
  });
  // More than the pipe holds, and nothing reads it: the write blocks whenever it starts.
  std::thread writer(
      [&] { written = input->write->WriteAll(std::string(2 * std::size_t(capacity), 'c')); });
  std::thread watcher([&] { ended = waiter->WaitForExit(kWaitForever); });
  output->read->Cancel();
  input->write->Cancel();
  waiter->CancelWait();
  reader.join();
  writer.join();
  watcher.join();
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(written);
  EXPECT_FALSE(ended);
  EXPECT_EQ(core.process->ExitCode(), kStillActive) << "cancelling a wait ends nothing";
}

TEST(LinuxPipes, WritingToAGoneReaderFailsWithoutEndingTheHost) {
  LinuxProcessLauncher launcher;
  std::optional<InputPipe> input = launcher.CreateInputPipe();
  ASSERT_TRUE(input);
  input->read.reset();
  EXPECT_FALSE(input->write->WriteAll("configuration"));
  EXPECT_FALSE(input->write->WriteAll("again"));
}

}  // namespace
}  // namespace vx::platform
