// Processes, pipes and jobs through the Win32 calls, with the stand-in core as the child.

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <thread>

#include "platform/process/windows_process.h"
#include "platform/process/windows_process_launcher.h"
#include "platform/win32api/unique_handle.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "tools/fake-core/sha256_hex.h"

namespace vx::platform {
namespace {

using namespace std::chrono_literals;
using test::TempFolder;

// An upper limit for things that are expected to happen; it is spent in full only by a test that
// is about to fail.
constexpr auto kBound = 10s;
const std::filesystem::path kCore = std::filesystem::path(VX_STAGE_DIR) / "bin" / "sing-box.exe";

// Puts a JSON array of steps into a configuration the core accepts: Steps("[]") gives
// {"fake_core":{"steps":[]}}.
std::string Steps(const std::string& steps) {
  return R"({"fake_core":{"steps":)" + steps + "}}";
}

// The stand-in core with its two pipes, created suspended in `folder` (its data folder).
struct Launched {
  Launched(const std::filesystem::path& folder, const std::filesystem::path& program = kCore,
           std::vector<std::string> arguments = {}) {
    // An empty list stands for the usual command line, so a test that needs other arguments must
    // pass at least one.
    if (arguments.empty()) arguments = {"run", "-c", "stdin", "-D", folder.string()};
    std::optional<OutputPipe> madeOutput = launcher.CreateOutputPipe();
    std::optional<InputPipe> madeInput = launcher.CreateInputPipe();
    if (!madeOutput || !madeInput) return;  // no process, which the test asserts on
    output = std::move(*madeOutput);
    input = std::move(*madeInput);
    // The child gets the reading end of its input and the writing end of its output; the opposite
    // ends stay with the test.
    LaunchResult result = launcher.CreateSuspended(
        {program, arguments, folder, input.read.get(), output.write.get()});
    process = std::move(result.process);
    error = result.error;
    // The child has its own copies by now, and these must go. While this process held a writing
    // end of the output, ReadToEnd would never see the end, and a reading end kept here would let
    // a write to a dead core wait instead of fail.
    output.write.reset();
    input.read.reset();
  }
  // A test may stop at a failed assertion with the core still suspended or running, so it is ended
  // here. For a core that has already ended, Terminate only returns false.
  ~Launched() {
    if (process) process->Terminate(1);
  }
  // Resumes it and hands it its whole configuration; callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void Run(const std::string& configuration) {
    ASSERT_TRUE(process) << error;
    // Resumed before the write, because a configuration larger than the pipe can only go through
    // while the core is reading.
    ASSERT_TRUE(process->Resume());
    ASSERT_TRUE(input.write->WriteAll(configuration));
    // Closing the writing end is what marks the end of the configuration for the core.
    input.write->Close();
  }
  // Read gives 0 once no process holds a writing end any more, so this blocks until the core, and
  // any child that inherited its output, has let go of it.
  std::string ReadToEnd() {
    std::string bytes;
    char buffer[4096];
    while (std::size_t count = output.read->Read(buffer, sizeof buffer)) bytes.append(buffer, count);
    return bytes;
  }

  WindowsProcessLauncher launcher;
  OutputPipe output;
  InputPipe input;
  std::unique_ptr<Process> process;
  // The system's code for a failed creation. It is also 0 when a pipe could not be made, so an
  // empty process with error 0 points to the pipes.
  std::uint32_t error = 0;
};

// An ended process may no longer open by its pid, which counts as gone; one that still opens gets
// ten seconds to end. SYNCHRONIZE is the only right the wait needs.
bool ProcessGone(DWORD pid) {
  UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !process || ::WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
}

TEST(WindowsProcess, RunsNothingUntilResumedThenReadsItsInputByteForByte) {
  TempFolder temp;
  test::WriteAll(temp / "fake-core-scenario.json",
                 // Bytes, not a configuration: the check would refuse them.
                 R"({"check_config": false, "steps": [{"print": "started"}, {"echo_config": true}, {"exit": 7}]})");
  Launched core(temp.path());
  ASSERT_TRUE(core.process) << core.error;
  EXPECT_GT(core.process->ProcessId(), 0u);
  EXPECT_GT(core.process->ThreadId(), 0u);
  // The scenario ends with an exit step, so a core that was already running could be gone by now;
  // the wait has to time out instead.
  EXPECT_FALSE(core.process->WaitForExit(200ms)) << "suspended";
  EXPECT_EQ(core.process->ExitCode(), kStillActive);

  // More than the pipe holds: the write waits for the core to read.
  const std::string configuration = std::string(3 << 20, 'c') + "\n\r\n\x01";
  // 3 << 20 is 3145728 bytes, and the tail adds four: a bare line feed, a CR LF pair and a control
  // byte. Any text-mode translation on the way would change the size or the hash printed below.
  ASSERT_NO_FATAL_FAILURE(core.Run(configuration));
  EXPECT_EQ(core.ReadToEnd(), "started\nfake-core config bytes=" +
                                  std::to_string(configuration.size()) +
                                  " sha256=" + fake_core::Sha256Hex(configuration) + "\n");
  EXPECT_TRUE(core.process->WaitForExit(kBound));
  EXPECT_EQ(core.process->ExitCode(), 7u);
}

TEST(WindowsProcess, ExitCodesAsGetExitCodeProcessReportsThem) {
  struct Case {
    std::string steps;
    // Empty means that the core ends through its own step; a value, 0 included, means that the
    // test ends it with that code.
    std::optional<std::uint32_t> terminateWith;
    std::uint32_t code;
  };
  TempFolder temp;
  // The two crashes show as the NTSTATUS codes of an access violation and an illegal instruction.
  // With "[]" the core has no step that ends it, so it is still there for Terminate.
  for (const Case& c : {Case{R"([{"exit": 0}])", {}, 0}, Case{R"([{"exit": 255}])", {}, 255},
                        Case{R"([{"crash": "SIGSEGV"}])", {}, 0xC0000005u},
                        Case{R"([{"crash": "SIGILL"}])", {}, 0xC000001Du},
                        Case{"[]", 0, 0}, Case{"[]", 1, 1}}) {
    Launched core(temp.path());
    ASSERT_NO_FATAL_FAILURE(core.Run(Steps(c.steps))) << c.steps;
    if (c.terminateWith) EXPECT_TRUE(core.process->Terminate(*c.terminateWith));
    ASSERT_TRUE(core.process->WaitForExit(kBound)) << c.steps;
    EXPECT_EQ(core.process->ExitCode(), c.code) << c.steps;
    EXPECT_FALSE(core.process->Terminate(9)) << "it has ended";
  }
}

TEST(WindowsProcess, CreationFailsWithTheSystemErrorCode) {
  TempFolder temp;
  std::filesystem::create_directories(temp / "folder");
  struct Case {
    std::filesystem::path program;
    std::filesystem::path folder;
    std::uint32_t error;
  };
  // The first case has a good folder and no program, the second a good program and no folder to
  // start in, so each code can come from one cause only.
  for (const Case& c : {Case{temp / "missing.exe", temp.path(), ERROR_FILE_NOT_FOUND},
                        Case{kCore, temp / "no-such-folder", ERROR_DIRECTORY}}) {
    Launched core(c.folder, c.program, {"run"});
    EXPECT_FALSE(core.process) << c.program;
    EXPECT_EQ(core.error, c.error) << c.program;
  }
}

TEST(WindowsProcess, ArgumentsArriveAsTheyWereGiven) {
  // Plain words such as run stay bare. A space, a quote or an empty word brings quotes, an inner
  // quote becomes \", and the backslash that ends the folder is doubled, since a single one would
  // escape the closing quote.
  EXPECT_EQ(QuoteCommandLine({L"C:\\Program Files\\sing-box.exe", L"run", L"-D",
                              L"C:\\Users\\a b\\Veltrix\\", L"say \"hi\"", L""}),
            L"\"C:\\Program Files\\sing-box.exe\" run -D \"C:\\Users\\a b\\Veltrix\\\\\" "
            L"\"say \\\"hi\\\"\" \"\"");
  // Through CreateProcessW: a data folder with a space in its name is still one word.
  TempFolder temp;
  const auto folder = temp / "data folder";
  std::filesystem::create_directories(folder);
  test::WriteAll(folder / "fake-core-scenario.json", R"({"steps": [{"print": "ok"}, {"exit": 0}]})");
  Launched core(folder);
  ASSERT_NO_FATAL_FAILURE(core.Run("{}"));
  EXPECT_EQ(core.ReadToEnd(), "ok\n");
}

TEST(WindowsJob, ClosingTheJobEndsTheCoreAndEverythingItStarted) {
  TempFolder temp;
  Launched core(temp.path());
  ASSERT_TRUE(core.process) << core.error;
  auto job = core.launcher.CreateKillOnCloseJob();
  ASSERT_TRUE(job);
  // Assigned while the core is still suspended: a child started before the assignment would be
  // outside the job and outlive it.
  ASSERT_TRUE(job->Assign(*core.process));
  ASSERT_NO_FATAL_FAILURE(core.Run(Steps(R"([{"spawn_holder": 60000}, {"print": "holding"}])")));
  char buffer[8];
  // "holding\n" is exactly the 8 bytes of the buffer. Reading it here also leaves the output empty
  // for the last check.
  ASSERT_EQ(std::string(buffer, core.output.read->Read(buffer, sizeof buffer)), "holding\n");
  const auto pidFile = temp / "fake-core-holder.pid";
  // The file can be there before its content is; the line break shows that the whole number has
  // been written.
  ASSERT_TRUE(test::eventually([&] { return test::ReadAll(pidFile).find('\n') != std::string::npos; },
                               kBound));
  const DWORD holder = std::stoul(test::ReadAll(pidFile));

  job.reset();
  EXPECT_TRUE(core.process->WaitForExit(kBound));
  EXPECT_TRUE(ProcessGone(holder)) << "the core's own child was in the job too";
  // This returns only when the last writing end is closed, so a surviving child with the inherited
  // output would block it.
  EXPECT_EQ(core.ReadToEnd(), "") << "and every writer of the output is gone";
}

TEST(WindowsPipes, BlockedCallsGiveUpWhenCancelled) {
  TempFolder temp;
  WindowsProcessLauncher launcher;
  // Both ends of these two pipes stay open in this process and nobody uses the far ones, so
  // neither call can finish by itself. The core below serves only the waiter.
  std::optional<OutputPipe> output = launcher.CreateOutputPipe();
  std::optional<InputPipe> input = launcher.CreateInputPipe();
  ASSERT_TRUE(output && input);
  Launched core(temp.path());
  ASSERT_NO_FATAL_FAILURE(core.Run(Steps("[]")));
  std::unique_ptr<ProcessWaiter> waiter = core.process->DuplicateForWaiting();
  ASSERT_TRUE(waiter);

  // Each starts as the opposite of what is expected, so a thread that never stored its result
  // fails the test.
  std::size_t read = 1;
  bool written = true, ended = true;
  std::thread reader([&] {
    char buffer[16];
    read = output->read->Read(buffer, sizeof buffer);
  });
  // 8 MiB into a pipe that nobody reads: the write fills it and then blocks.
  std::thread writer([&] { written = input->write->WriteAll(std::string(8 << 20, 'c')); });
  std::thread watcher([&] { ended = waiter->WaitForExit(kWaitForever); });
  // A cancel may come before its thread has reached the call. The results are the same, because a
  // cancel also holds for calls made after it.
  output->read->Cancel();
  input->write->Cancel();
  waiter->CancelWait();
  // The results are plain variables, so they may be read only after the joins.
  reader.join();
  writer.join();
  watcher.join();
  EXPECT_EQ(read, 0u);
  EXPECT_FALSE(written);
  EXPECT_FALSE(ended);
  char buffer[4];
  EXPECT_EQ(output->read->Read(buffer, 4), 0u) << "a cancelled end stays cancelled";
  EXPECT_EQ(core.process->ExitCode(), kStillActive) << "cancelling a wait ends nothing";
}

TEST(WindowsPipes, WritingToAGoneReaderFails) {
  WindowsProcessLauncher launcher;
  std::optional<InputPipe> input = launcher.CreateInputPipe();
  ASSERT_TRUE(input);
  // With the only reading end closed, a write has to fail at once, and so does the next one,
  // rather than wait for room.
  input->read.reset();
  EXPECT_FALSE(input->write->WriteAll("configuration"));
  EXPECT_FALSE(input->write->WriteAll("again"));
}

}  // namespace
}  // namespace vx::platform
