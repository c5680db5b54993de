/*
 * Builds the pipes between host and child as named pipes with a single instance, since anonymous
 * pipes cannot do the overlapped I/O that a cancellable wait needs. MakePipe opens both ends
 * within this process, and the two functions at the end wrap the host's end in a reader or writer
 * and the other in an end for the child. Reader and writer both move their bytes through
 * OverlappedEnd, which waits for completion and cancellation together. Cancelling is final: an end
 * stays cancelled.
 */
#include "platform/process/windows_pipes.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/win32api/private_security.h"

namespace vx::platform {
namespace {

enum class Direction { HostReads, HostWrites };

struct PipePair {
  UniqueHandle host;
  UniqueHandle child;
};

std::optional<PipePair> MakePipe(Direction direction) {
  // Threads that make pipes within the same counter tick still get different names, because each
  // takes its own serial number.
  static std::atomic<unsigned> serial{0};
  LARGE_INTEGER counter{};
  ::QueryPerformanceCounter(&counter);
  const std::wstring name = L"\\\\.\\pipe\\Veltrix.core." + std::to_wstring(::GetCurrentProcessId()) +
                            L"." + std::to_wstring(serial++) + L"." +
                            std::to_wstring(counter.QuadPart);
  const DWORD hostAccess =
      direction == Direction::HostReads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND;
  // The configuration crosses this pipe: the default pipe DACL would let everyone read it.
  OwnerOnlySecurity security;
  if (!security.attributes()) return std::nullopt;
  // FILE_FLAG_FIRST_PIPE_INSTANCE makes the call fail when the name already exists, instead of
  // joining a pipe someone else created. The limit of 1 keeps a second instance from being added
  // later.
  UniqueHandle host(::CreateNamedPipeW(
      name.c_str(), hostAccess | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 0, 0,
      security.attributes()));
  if (!host) return std::nullopt;
  // Inheritable, so that the created process can receive this end. It is opened without
  // FILE_FLAG_OVERLAPPED, so the child can use it as an ordinary blocking standard handle.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  const DWORD childAccess = direction == Direction::HostReads ? GENERIC_WRITE : GENERIC_READ;
  UniqueHandle child(::CreateFileW(name.c_str(), childAccess, 0, &inheritable, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!child) return std::nullopt;
  // The client is connected already; ConnectNamedPipe only confirms it.
  OVERLAPPED connect{};
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  connect.hEvent = event.get();
  // An overlapped ConnectNamedPipe returns zero even when all is well, so the error code decides.
  // A pending connect must be waited out here, because the system still writes into `connect` on
  // this stack.
  if (!::ConnectNamedPipe(host.get(), &connect) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
    if (::GetLastError() != ERROR_IO_PENDING) return std::nullopt;
    DWORD ignored = 0;
    if (!::GetOverlappedResult(host.get(), &connect, &ignored, TRUE)) return std::nullopt;
  }
  // The one instance is taken; it must be taken by this process.
  ULONG client = 0;
  if (!::GetNamedPipeClientProcessId(host.get(), &client) || client != ::GetCurrentProcessId()) {
    return std::nullopt;
  }
  return PipePair{std::move(host), std::move(child)};
}

// One overlapped transfer that waits beside the cancel event.
class OverlappedEnd {
 public:
  explicit OverlappedEnd(UniqueHandle handle)
      : handle_(std::move(handle)),
        done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        cancel_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

  // The bytes moved; 0 when the pipe ended, the call failed or it was cancelled.
  DWORD Transfer(void* buffer, DWORD size, bool write) {
    // Held for the whole wait, so Close blocks until a running transfer is over. Cancel takes no
    // lock and can therefore interrupt one.
    std::lock_guard lock(mutex_);
    if (!handle_ || !done_ || !cancel_ || cancelled_.load()) return 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done_.get();
    ::ResetEvent(done_.get());
    DWORD moved = 0;
    // The count pointer is null because an overlapped call may not know the count yet;
    // GetOverlappedResult supplies it. A call that finishes at once also sets the event and takes
    // the same path.
    const BOOL started = write ? ::WriteFile(handle_.get(), buffer, size, nullptr, &overlapped)
                               : ::ReadFile(handle_.get(), buffer, size, nullptr, &overlapped);
    if (!started && ::GetLastError() != ERROR_IO_PENDING) return 0;
    const HANDLE waits[] = {done_.get(), cancel_.get()};
    // With both events set, the lower index wins and nothing is left to cancel; the flag checked
    // at the end still turns the result into 0.
    if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      ::CancelIoEx(handle_.get(), &overlapped);
    }
    // Always waited for: the system writes into `overlapped` until the call is complete.
    if (!::GetOverlappedResult(handle_.get(), &overlapped, &moved, TRUE)) return 0;
    return cancelled_.load() ? 0 : moved;
  }

  void Cancel() {
    // The flag goes first, so that a transfer woken by the event finds it set.
    cancelled_.store(true);
    if (cancel_) ::SetEvent(cancel_.get());
  }

  void Close() {
    std::lock_guard lock(mutex_);
    handle_.reset();
  }

 private:
  std::mutex mutex_;  // one transfer at a time
  UniqueHandle handle_;
  UniqueHandle done_;
  UniqueHandle cancel_;
  std::atomic<bool> cancelled_{false};
};

class WindowsPipeReader final : public PipeReader {
 public:
  explicit WindowsPipeReader(UniqueHandle handle) : end_(std::move(handle)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    if (size == 0) return 0;
    // One call reads at most 1 MiB: a 4 MiB buffer needs several reads to fill, and a short count
    // is not the end of the pipe.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    return end_.Transfer(buffer, chunk, false);
  }
  void Cancel() override { end_.Cancel(); }

 private:
  OverlappedEnd end_;
};

class WindowsPipeWriter final : public PipeWriter {
 public:
  explicit WindowsPipeWriter(UniqueHandle handle) : end_(std::move(handle)) {}
  bool WriteAll(std::string_view bytes) override {
    while (!bytes.empty()) {
      // The cap keeps the size within a DWORD: 2.5 GiB goes out as 1, 1 and 0.5 GiB if each
      // transfer is taken whole.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      const DWORD written = end_.Transfer(const_cast<char*>(bytes.data()), chunk, true);
      // Chunks sent before the failure stay in the pipe, so false does not mean that nothing was
      // written.
      if (written == 0) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }
  void Close() override { end_.Close(); }
  void Cancel() override { end_.Cancel(); }

 private:
  OverlappedEnd end_;
};

}  // namespace

std::optional<OutputPipe> MakeWindowsOutputPipe() {
  auto pipe = MakePipe(Direction::HostReads);
  if (!pipe) return std::nullopt;
  // While the host still holds the child's end, the pipe has a writer left and the reader does not
  // see its end, even after the child is gone.
  return OutputPipe{std::make_shared<WindowsPipeReader>(std::move(pipe->host)),
                    std::make_unique<WindowsChildPipeEnd>(std::move(pipe->child))};
}

std::optional<InputPipe> MakeWindowsInputPipe() {
  auto pipe = MakePipe(Direction::HostWrites);
  if (!pipe) return std::nullopt;
  return InputPipe{std::make_unique<WindowsChildPipeEnd>(std::move(pipe->child)),
                   std::make_shared<WindowsPipeWriter>(std::move(pipe->host))};
}

}  // namespace vx::platform
