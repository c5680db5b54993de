/*
 * Simulates process launching in memory: a pipe is a shared state behind a mutex, and a process is
 * a control whose end the test decides. CreateSuspended takes the states out of the pipe ends in
 * the request and gives them to a new control; the returned handle, its duplicates and its job act
 * on that control. Output flows from WriteOutput through the output state to the reader, which
 * sees the end only when the count of writers falls to zero, so the host must drop its child end
 * after the launch.
 */
#include "platform/process/fake_process_launcher.h"

namespace vx::platform {

// Writers are the child end that the host holds and each unfinished process created with it. Bytes
// still buffered when the count reaches zero are read before the end shows.
struct FakeOutputState {
  std::mutex mutex;
  std::condition_variable changed;
  std::string bytes;
  int writers = 0;
  bool cancelled = false;

  // Takes the mutex itself, so the caller must not hold it. Runs once per increment; the last one
  // wakes a reader waiting on an empty buffer.
  void ReleaseWriter() {
    std::lock_guard lock(mutex);
    --writers;
    changed.notify_all();
  }
};

struct FakeInputState {
  explicit FakeInputState(FakeInputMode inputMode) : mode(inputMode) {}
  std::mutex mutex;
  std::condition_variable changed;
  const FakeInputMode mode;
  std::string received;
  bool closed = false;
  bool cancelled = false;
};

namespace {

class FakeChildPipeEnd final : public ChildPipeEnd {
 public:
  explicit FakeChildPipeEnd(std::shared_ptr<FakeOutputState> output) : output(std::move(output)) {
    std::lock_guard lock(this->output->mutex);
    ++this->output->writers;
  }
  explicit FakeChildPipeEnd(std::shared_ptr<FakeInputState> input) : input(std::move(input)) {}
  ~FakeChildPipeEnd() override {
    if (output) output->ReleaseWriter();
  }

  std::shared_ptr<FakeOutputState> output;
  std::shared_ptr<FakeInputState> input;
};

class FakePipeReader final : public PipeReader {
 public:
  explicit FakePipeReader(std::shared_ptr<FakeOutputState> state) : state_(std::move(state)) {}

  // Leaves what does not fit for the next call: 10 buffered bytes read with a size of 4 come as 4,
  // 4 and 2. A cancel wins over buffered bytes, and nothing clears it.
  std::size_t Read(char* buffer, std::size_t size) override {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(
        lock, [&] { return state_->cancelled || !state_->bytes.empty() || state_->writers == 0; });
    if (state_->cancelled || state_->bytes.empty()) return 0;
    const std::size_t count = std::min(size, state_->bytes.size());
    state_->bytes.copy(buffer, count);
    state_->bytes.erase(0, count);
    return count;
  }

  void Cancel() override {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeOutputState> state_;
};

class FakePipeWriter final : public PipeWriter {
 public:
  explicit FakePipeWriter(std::shared_ptr<FakeInputState> state) : state_(std::move(state)) {}

  bool WriteAll(std::string_view bytes) override {
    std::unique_lock lock(state_->mutex);
    // Close also notifies, but this wait looks only at the cancel flag, so the write then falls
    // through to the failure below.
    if (state_->mode == FakeInputMode::NeverRead) {
      state_->changed.wait(lock, [&] { return state_->cancelled; });
    }
    if (state_->cancelled || state_->closed || state_->mode != FakeInputMode::Accepts) return false;
    state_->received.append(bytes);
    return true;
  }

  void Close() override {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->changed.notify_all();
  }

  void Cancel() override {
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<FakeInputState> state_;
};

}  // namespace

// The exit state is shared through the control, while cancelled_ belongs to one handle: cancelling
// a wait here leaves waits on a duplicate running.
class FakeProcessHandle final : public Process {
 public:
  FakeProcessHandle(std::shared_ptr<FakeProcessControl> control, const FakeProcessScript& script)
      : control_(std::move(control)), script_(script) {}

  bool WaitForExit(std::chrono::milliseconds limit) override {
    FakeProcessControl& c = *control_;
    std::unique_lock lock(c.mutex_);
    if (limit == kWaitForever) {
      c.changed_.wait(lock, [&] { return c.exitCode_.has_value() || cancelled_; });
    }
    return c.exitCode_.has_value() && !cancelled_;
  }

  std::optional<std::uint32_t> ExitCode() override {
    std::lock_guard lock(control_->mutex_);
    if (control_->exitCode_ && script_.exitCodeUnreadable) return std::nullopt;
    return control_->exitCode_.value_or(kStillActive);
  }

  void CancelWait() override {
    std::lock_guard lock(control_->mutex_);
    cancelled_ = true;
    // All handles of a process wait on one condition variable; waking a single thread could pick
    // another handle's wait and leave this one asleep.
    control_->changed_.notify_all();
  }

  std::uint32_t ProcessId() const override { return control_->processId(); }
  std::uint32_t ThreadId() const override { return control_->processId() + 1; }

  bool Resume() override {
    if (script_.failResume) return false;
    std::lock_guard lock(control_->mutex_);
    control_->resumed_ = true;
    return true;
  }

  bool Terminate(std::uint32_t exitCode) override {
    {
      // Released before Exit, which locks the same mutex and would deadlock. The first requested
      // code is kept, and a process that ignores the request still answers true though it runs on.
      std::lock_guard lock(control_->mutex_);
      if (control_->exitCode_) return false;
      if (!control_->terminatedWith_) control_->terminatedWith_ = exitCode;
      if (control_->ignoresTerminate_) return true;
    }
    control_->Exit(exitCode);
    return true;
  }

  std::unique_ptr<ProcessWaiter> DuplicateForWaiting() override {
    if (script_.failDuplicate) return nullptr;
    return std::make_unique<FakeProcessHandle>(control_, script_);
  }

  const std::shared_ptr<FakeProcessControl>& control() const { return control_; }

 private:
  std::shared_ptr<FakeProcessControl> control_;
  const FakeProcessScript script_;
  bool cancelled_ = false;  // guarded by the control's mutex
};

class FakeJob final : public Job {
 public:
  explicit FakeJob(bool failAssign) : failAssign_(failAssign) {}
  ~FakeJob() override {
    // Goes straight to Exit, so it also ends a process that ignores Terminate; one that has ended
    // keeps its code.
    for (const auto& member : members_) member->Exit(1);
  }

  bool Assign(Process& process) override {
    auto* handle = dynamic_cast<FakeProcessHandle*>(&process);
    if (!handle || failAssign_) return false;
    {
      std::lock_guard lock(handle->control()->mutex_);
      handle->control()->inJob_ = true;
    }
    members_.push_back(handle->control());
    return true;
  }

 private:
  const bool failAssign_;
  std::vector<std::shared_ptr<FakeProcessControl>> members_;
};

FakeProcessControl::FakeProcessControl(std::uint32_t processId, LaunchRequest request,
                                       std::shared_ptr<FakeOutputState> output,
                                       std::shared_ptr<FakeInputState> input, bool ignoresTerminate)
    : processId_(processId),
      request_(std::move(request)),
      output_(std::move(output)),
      input_(std::move(input)),
      ignoresTerminate_(ignoresTerminate) {
  // The process counts as a writer beside the host's child end; without this the reader would see
  // the end as soon as the host dropped that end.
  std::lock_guard lock(output_->mutex);
  ++output_->writers;
}

FakeProcessControl::~FakeProcessControl() {
  // Exit has already released the writer of an ended process. A second release could make the
  // count -1, and the reader waits for exactly 0.
  if (!exitCode_) output_->ReleaseWriter();
}

void FakeProcessControl::WriteOutput(std::string_view bytes) {
  // Output after the end is dropped. The check gives up the control's mutex before the output's is
  // taken, so the two are never held together.
  if (ended()) return;
  std::lock_guard lock(output_->mutex);
  output_->bytes.append(bytes);
  output_->changed.notify_all();
}

void FakeProcessControl::Exit(std::uint32_t code) {
  {
    std::lock_guard lock(mutex_);
    // The first code stands, and returning here keeps the writer from being released twice.
    if (exitCode_) return;
    exitCode_ = code;
    changed_.notify_all();
  }
  output_->ReleaseWriter();
}

bool FakeProcessControl::resumed() const {
  std::lock_guard lock(mutex_);
  return resumed_;
}

bool FakeProcessControl::inJob() const {
  std::lock_guard lock(mutex_);
  return inJob_;
}

bool FakeProcessControl::ended() const {
  std::lock_guard lock(mutex_);
  return exitCode_.has_value();
}

std::optional<std::uint32_t> FakeProcessControl::terminatedWith() const {
  std::lock_guard lock(mutex_);
  return terminatedWith_;
}

std::string FakeProcessControl::input() const {
  if (!input_) return {};
  std::lock_guard lock(input_->mutex);
  return input_->received;
}

bool FakeProcessControl::inputClosed() const {
  if (!input_) return false;
  std::lock_guard lock(input_->mutex);
  return input_->closed;
}

std::optional<OutputPipe> FakeProcessLauncher::CreateOutputPipe() {
  if (script.failOutputPipe) return std::nullopt;
  // The child end registers as a writer on construction, so a read begun before the launch waits
  // instead of reporting the end.
  auto state = std::make_shared<FakeOutputState>();
  return OutputPipe{std::make_shared<FakePipeReader>(state),
                    std::make_unique<FakeChildPipeEnd>(state)};
}

std::optional<InputPipe> FakeProcessLauncher::CreateInputPipe() {
  if (script.failInputPipe) return std::nullopt;
  auto state = std::make_shared<FakeInputState>(script.input);
  return InputPipe{std::make_unique<FakeChildPipeEnd>(state),
                   std::make_shared<FakePipeWriter>(state)};
}

std::unique_ptr<Job> FakeProcessLauncher::CreateKillOnCloseJob() {
  if (script.failJob) return nullptr;
  return std::make_unique<FakeJob>(script.failAssign);
}

LaunchResult FakeProcessLauncher::CreateSuspended(const LaunchRequest& request) {
  if (script.createError) return LaunchResult{nullptr, *script.createError};
  auto* input = dynamic_cast<FakeChildPipeEnd*>(request.standardInput);
  auto* output = dynamic_cast<FakeChildPipeEnd*>(request.standardOutput);
  // Refuses absent ends, ends of another type and swapped ones, since an output end has no input
  // state. The code is the one linux_process.cpp names kErrorInvalidHandle.
  if (!input || !output || !input->input || !output->output) return LaunchResult{nullptr, 6};
  LaunchRequest copy = request;  // the ends are the host's and go with it
  copy.standardInput = nullptr;
  copy.standardOutput = nullptr;
  std::lock_guard lock(mutex_);
  auto control = std::make_shared<FakeProcessControl>(nextProcessId_, copy, output->output,
                                                      input->input, script.ignoresTerminate);
  // Ids run 5000, 5004, 5008; the gap leaves room for ThreadId, which is the process id plus one.
  nextProcessId_ += 4;
  launched_.push_back(control);
  return LaunchResult{std::make_unique<FakeProcessHandle>(control, script), 0};
}

// Returns a copy of the list, so a test can walk it while another thread launches.
std::vector<std::shared_ptr<FakeProcessControl>> FakeProcessLauncher::launched() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

std::shared_ptr<FakeProcessControl> FakeProcessLauncher::last() const {
  std::lock_guard lock(mutex_);
  return launched_.empty() ? nullptr : launched_.back();
}

}  // namespace vx::platform
