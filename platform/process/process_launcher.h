#pragma once
// Processes, pipes and job objects as the core host uses them: CreatePipe, CreateJobObjectW with
// the kill-on-close limit, CreateProcessW with CREATE_SUSPENDED and CREATE_NO_WINDOW,
// AssignProcessToJobObject, ResumeThread, TerminateProcess, WaitForSingleObject,
// GetExitCodeProcess, DuplicateHandle, ReadFile and WriteFile, and CancelSynchronousIo.

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vx::platform {

// What GetExitCodeProcess answers while the process runs.
inline constexpr std::uint32_t kStillActive = 259;
// A wait without a limit (INFINITE).
inline constexpr std::chrono::milliseconds kWaitForever{-1};

// The host's end of a pipe that it reads; closed when the last owner lets it go.
class PipeReader {
 public:
  virtual ~PipeReader() = default;
  // Waits for bytes and answers how many it read; 0 at the end of the pipe (every writer closed
  // its end), when the read fails, and once cancelled.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  // Any thread: a waiting read, and every later one, answers 0 at once.
  virtual void Cancel() = 0;
};

// The host's end of a pipe that it writes.
class PipeWriter {
 public:
  virtual ~PipeWriter() = default;
  // Returns once every byte is in the pipe; false when the reader went away, the write failed or
  // it was cancelled.
  virtual bool WriteAll(std::string_view bytes) = 0;
  // The reader sees the end of its input.
  virtual void Close() = 0;
  // Any thread: a waiting write, and every later one, fails at once.
  virtual void Cancel() = 0;
};

// An end that a process is created with. The host closes its copy once the process holds one.
class ChildPipeEnd {
 public:
  virtual ~ChildPipeEnd() = default;
};

// The core's standard output and standard error: the child writes, the host reads.
struct OutputPipe {
  std::shared_ptr<PipeReader> read;
  std::unique_ptr<ChildPipeEnd> write;
};

// The core's standard input: the host writes, the child reads.
struct InputPipe {
  std::unique_ptr<ChildPipeEnd> read;
  std::shared_ptr<PipeWriter> write;
};

class ProcessWaiter {
 public:
  virtual ~ProcessWaiter() = default;
  // True once the process has ended; false when the limit passed first or the wait was cancelled.
  virtual bool WaitForExit(std::chrono::milliseconds limit) = 0;
  // kStillActive while the process runs; empty when it cannot be read.
  virtual std::optional<std::uint32_t> ExitCode() = 0;
  // Any thread: a waiting WaitForExit, and every later one, answers false at once.
  virtual void CancelWait() = 0;
};

class Process : public ProcessWaiter {
 public:
  virtual std::uint32_t ProcessId() const = 0;
  // The first thread, created suspended.
  virtual std::uint32_t ThreadId() const = 0;
  virtual bool Resume() = 0;
  // The process ends with this exit code.
  virtual bool Terminate(std::uint32_t exitCode) = 0;
  // A handle of its own that can only wait and read the exit code; empty when none can be made.
  virtual std::unique_ptr<ProcessWaiter> DuplicateForWaiting() = 0;
};

// Every process in the job ends when the job is closed.
class Job {
 public:
  virtual ~Job() = default;
  virtual bool Assign(Process& process) = 0;
};

struct LaunchRequest {
  std::filesystem::path program;
  // The command line after the program.
  std::vector<std::string> arguments;
  std::filesystem::path workingDirectory;
  ChildPipeEnd* standardInput = nullptr;
  // Standard output and standard error.
  ChildPipeEnd* standardOutput = nullptr;
};

struct LaunchResult {
  std::unique_ptr<Process> process;
  // The system error code (GetLastError) when there is no process.
  std::uint32_t error = 0;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  virtual std::optional<OutputPipe> CreateOutputPipe() = 0;
  virtual std::optional<InputPipe> CreateInputPipe() = 0;
  virtual std::unique_ptr<Job> CreateKillOnCloseJob() = 0;
  // The process inherits the two child ends and the host's environment, and runs nothing until
  // it is resumed.
  virtual LaunchResult CreateSuspended(const LaunchRequest& request) = 0;
  // The system's reason for the call of this thread that just failed (a pipe, the job, binding
  // to it), read before anything else is called.
  virtual std::error_code LastError() const { return {errno, std::generic_category()}; }
};

}  // namespace vx::platform
