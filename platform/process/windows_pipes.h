#pragma once
// Anonymous pipes as CreatePipe makes them (a pipe of the system's default buffer size, the
// child's end inheritable, the host's not), except that the host's end is opened for overlapped
// I/O: a read or write then waits beside a cancel event and can be given up from another thread,
// which a CreatePipe handle cannot do reliably (CancelSynchronousIo misses a call that has not yet
// blocked). The pipe's name is unique to this process, refuses remote clients and a second
// instance, and its one client is connected before anyone else could.

#include "platform/process/process_launcher.h"
#include "platform/win32api/unique_handle.h"

namespace vx::platform {

class WindowsChildPipeEnd final : public ChildPipeEnd {
 public:
  explicit WindowsChildPipeEnd(UniqueHandle handle) : handle_(std::move(handle)) {}
  HANDLE handle() const { return handle_.get(); }

 private:
  UniqueHandle handle_;
};

std::optional<OutputPipe> MakeWindowsOutputPipe();
std::optional<InputPipe> MakeWindowsInputPipe();

}  // namespace vx::platform
