/*
 * Turns two system notifications into plain callbacks. Each subscription owns a Delivery, whose
 * raw address is handed to the system as context, so the Delivery has to live until the system can
 * no longer call. Interface changes arrive through OnInterfaceChange on a system thread; resumes
 * arrive at a hidden window whose message loop runs on a thread of the subscription. Destruction
 * waits for a running callback, so a callback must not destroy its own subscription.
 */
#include "platform/change_notify/windows_change_notifier.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <future>
#include <mutex>
#include <thread>

#include "platform/console/console_log.h"

namespace vx::platform {
namespace {

// What a notification thread calls: the callback, unless the subscription is going; the mutex
// makes the going wait for a callback that runs.
struct Delivery {
  std::mutex mutex;
  bool cancelled = false;
  std::function<void()> callback;

  void Deliver() {
    std::lock_guard lock(mutex);
    if (cancelled) return;
    // An exception must not escape into the system code that called the notification function or
    // window procedure, so it is logged and dropped here. A later change still calls the callback.
    try {
      callback();
    } catch (...) {
      ConsoleLine("[network]", "change callback failed: " + CurrentExceptionText());
    }
  }
  void Cancel() {
    std::lock_guard lock(mutex);
    cancelled = true;
  }
};

void WINAPI OnInterfaceChange(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
  static_cast<Delivery*>(context)->Deliver();
}

class InterfaceSubscription final : public ChangeSubscription {
 public:
  explicit InterfaceSubscription(std::unique_ptr<Delivery> delivery)
      : delivery_(std::move(delivery)) {}
  ~InterfaceSubscription() override {
    // The registration goes first, so that the system has let go of the raw pointer before
    // delivery_ is freed.
    if (handle_) ::CancelMibChangeNotify2(handle_);
    delivery_->Cancel();
  }
  bool Register() {
    return ::NotifyIpInterfaceChange(AF_UNSPEC, OnInterfaceChange, delivery_.get(), FALSE,
                                     &handle_) == NO_ERROR;
  }

 private:
  std::unique_ptr<Delivery> delivery_;
  HANDLE handle_ = nullptr;
};

LRESULT CALLBACK ResumeWindowProc(HWND window, UINT message, WPARAM word, LPARAM data) {
  // CreateWindowExW sends this message while it is still running, with the Delivery as its
  // creation parameter. It then falls through to DefWindowProcW, whose result lets the creation go
  // on. Messages that come earlier find no pointer stored, hence the null check below.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(data);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  } else if (message == WM_POWERBROADCAST && word == PBT_APMRESUMEAUTOMATIC) {
    if (auto* delivery = reinterpret_cast<Delivery*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
      delivery->Deliver();
    }
    return TRUE;
  }
  return ::DefWindowProcW(window, message, word, data);
}

class ResumeSubscription final : public ChangeSubscription {
 public:
  explicit ResumeSubscription(std::unique_ptr<Delivery> delivery)
      : delivery_(std::move(delivery)) {}
  ~ResumeSubscription() override {
    // Cancelling first means that a resume still handled before the loop ends calls nothing.
    // WM_QUIT then ends GetMessageW, and the join keeps delivery_ alive until the window is gone.
    delivery_->Cancel();
    if (thread_.joinable()) {
      ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
      thread_.join();
    }
  }

  bool Start() {
    std::promise<bool> created;
    auto ready = created.get_future();
    thread_ = std::thread([this, &created] { Run(created); });
    // Waits until the window exists or has failed. After a success threadId_ is set and the thread
    // has a message queue, both of which the destructor needs to post WM_QUIT. After a failure the
    // join leaves thread_ not joinable, so the destructor skips that step.
    if (ready.get()) return true;
    thread_.join();
    return false;
  }

 private:
  void Run(std::promise<bool>& created) {
    threadId_ = ::GetCurrentThreadId();
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ResumeWindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kResumeWindowClass;
    // A second subscription finds the class registered already.
    ::RegisterClassExW(&windowClass);
    // No parent is given instead of HWND_MESSAGE, because message-only windows receive no
    // broadcasts. The window is never shown.
    HWND window = ::CreateWindowExW(0, kResumeWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                    nullptr, module, delivery_.get());
    created.set_value(window != nullptr);
    if (!window) return;
    // The loop ends on WM_QUIT (0) and on an error (-1). The window is then destroyed here because
    // only the thread that created it may do so.
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    ::DestroyWindow(window);
  }

  std::unique_ptr<Delivery> delivery_;
  std::thread thread_;
  DWORD threadId_ = 0;
};

}  // namespace

std::unique_ptr<ChangeSubscription> WindowsChangeNotifier::NotifyIpInterfaceChange(
    std::function<void()> callback) {
  auto delivery = std::make_unique<Delivery>();
  delivery->callback = std::move(callback);
  auto subscription = std::make_unique<InterfaceSubscription>(std::move(delivery));
  if (!subscription->Register()) return nullptr;
  return subscription;
}

std::unique_ptr<ChangeSubscription> WindowsChangeNotifier::NotifySystemResume(
    std::function<void()> callback) {
  auto delivery = std::make_unique<Delivery>();
  delivery->callback = std::move(callback);
  auto subscription = std::make_unique<ResumeSubscription>(std::move(delivery));
  if (!subscription->Start()) return nullptr;
  return subscription;
}

}  // namespace vx::platform
