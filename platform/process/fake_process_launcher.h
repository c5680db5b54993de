#pragma once
// Test double: processes that run no program. The script decides which step fails; each created
// process has a control through which the test writes its output, ends it and reads what the
// host wrote to its input. A wait with a limit answers at once whether the process has ended (as
// a fake clock never waits); only a wait without a limit blocks, until the process ends or the
// wait is cancelled.

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/process/process_launcher.h"

namespace vx::platform {

struct FakeOutputState;
struct FakeInputState;
class FakeProcessHandle;

enum class FakeInputMode {
  Accepts,    // takes every byte at once
  NeverRead,  // a write waits until it is cancelled
  Breaks,     // the reader is gone: every write fails
};

struct FakeProcessScript {
  bool failOutputPipe = false;
  bool failInputPipe = false;
  bool failJob = false;
  std::optional<std::uint32_t> createError;
  bool failAssign = false;
  // What LastError() tells after a scripted failure.
  std::error_code systemError{EMFILE, std::generic_category()};
  bool failResume = false;
  bool failDuplicate = false;
  // Terminate does not end the process; only closing its job does.
  bool ignoresTerminate = false;
  // Once the process has ended, its exit code cannot be read.
  bool exitCodeUnreadable = false;
  FakeInputMode input = FakeInputMode::Accepts;
};

class FakeProcessControl {
 public:
  FakeProcessControl(std::uint32_t processId, LaunchRequest request,
                     std::shared_ptr<FakeOutputState> output, std::shared_ptr<FakeInputState> input,
                     bool ignoresTerminate);
  ~FakeProcessControl();
  FakeProcessControl(const FakeProcessControl&) = delete;
  FakeProcessControl& operator=(const FakeProcessControl&) = delete;

  std::uint32_t processId() const { return processId_; }
  const LaunchRequest& request() const { return request_; }

  // Bytes the process writes to its standard output (and error).
  void WriteOutput(std::string_view bytes);
  // Ends the process with this code; its end of the output pipe closes.
  void Exit(std::uint32_t code);

  bool resumed() const;
  bool inJob() const;
  bool ended() const;
  std::optional<std::uint32_t> terminatedWith() const;
  // What the host wrote to the process's standard input, and whether it closed it.
  std::string input() const;
  bool inputClosed() const;

 private:
  friend class FakeProcessHandle;
  friend class FakeJob;

  const std::uint32_t processId_;
  const LaunchRequest request_;
  std::shared_ptr<FakeOutputState> output_;
  std::shared_ptr<FakeInputState> input_;
  const bool ignoresTerminate_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool resumed_ = false;
  bool inJob_ = false;
  std::optional<std::uint32_t> exitCode_;
  std::optional<std::uint32_t> terminatedWith_;
};

class FakeProcessLauncher final : public ProcessLauncher {
 public:
  FakeProcessScript script;

  std::optional<OutputPipe> CreateOutputPipe() override;
  std::optional<InputPipe> CreateInputPipe() override;
  std::unique_ptr<Job> CreateKillOnCloseJob() override;
  LaunchResult CreateSuspended(const LaunchRequest& request) override;
  std::error_code LastError() const override { return script.systemError; }

  std::vector<std::shared_ptr<FakeProcessControl>> launched() const;
  // The process created last; null before the first.
  std::shared_ptr<FakeProcessControl> last() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeProcessControl>> launched_;
  std::uint32_t nextProcessId_ = 5000;
};

}  // namespace vx::platform
