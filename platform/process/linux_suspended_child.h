#pragma once
// The first steps of a suspended process, between its creation and its program: it takes its
// standard handles and working directory, reports, waits for the resume byte and runs the
// program. The child shares the host's memory until then (no copy of the host's address space,
// so a large host does not pay a page fault for every page it writes after a launch); it makes
// nothing but raw system calls, on a stack of its own, and touches no memory but its stack.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx::platform {

// What the child tells the host through its status pipe.
enum ChildStage : std::int32_t {
  kReady = 0,
  kSetupFailed = 1,
  kDirectoryFailed = 2,
  kExecFailed = 3
};

struct ChildReport {
  std::int32_t stage = kReady;
  std::int32_t error = 0;
  std::int32_t pid = 0;  // of the process that wrote it: the program's when it is ready
};

// Everything the child reads; it must stay in place until the child has run its program or ended.
struct ChildSetup {
  pid_t parent;
  char* const* argv;
  char* const* envp;
  const char* workingDirectory;
  int standardInput;
  int standardOutput;
  int resume;
  int resumeWrite;  // the host's end, closed in the child so that the host's close is seen
  int status;
  int exitStatus;      // the reaper's end of the pipe for the program's wait status
  void* programStack;  // the top of the program's stack until it runs its program
};

class ChildStack {
 public:
  ChildStack();
  ~ChildStack();
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;

  bool valid() const { return base_ != nullptr; }
  void* top() const;  // empty when there is no stack

 private:
  void* base_ = nullptr;
};

// The reaper's id, or -1 with errno; any thread. The program's id comes in its ready report. The
// reaper is cloned by one thread of the launcher's own that never ends, with every signal blocked
// (no handler of the host runs on a child's stack): its parent-death signal, tied to that thread,
// comes when the host process ends, and the program's, tied to the reaper, follows.
pid_t StartSuspendedChild(const ChildSetup& setup, ChildStack& reaperStack);

}  // namespace vx::platform
