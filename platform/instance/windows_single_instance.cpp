/*
 * Keeps one user interface per logon session and passes links from a later launch to the running
 * one. Acquire picks the role from a named mutex and a search for a matching window. The primary
 * then calls MarkReady, which puts ReceiverProc in front of the window's own procedure and sets
 * the mark. A secondary polls for that mark in WaitForReady, which stores the window that HandOver
 * and BringToFront need. ReceiverProc reaches its object through a window property, so ClearReady
 * has to take that property off before the object goes.
 */
#include "platform/instance/windows_single_instance.h"

#include <thread>
#include <vector>

#include "platform/console/console_log.h"
#include "platform/win32api/system_message.h"
#include "platform/win32api/unique_handle.h"
#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

// The property that leads the receiving procedure back to its object.
constexpr wchar_t kReceiverProperty[] = L"Veltrix.InstanceReceiver.v1";
// The main window's own procedure, which ours passes every other message on to.
constexpr wchar_t kPreviousProcProperty[] = L"Veltrix.InstanceChained.v1";
// In characters; the terminating NUL has to fit as well.
constexpr DWORD kLongPath = 32768;

std::optional<std::wstring> ImagePathOf(HANDLE process) {
  std::wstring path(kLongPath, L'\0');
  // Goes in as the room in the buffer and comes back as the path's length without the NUL, which
  // the resize relies on.
  DWORD size = kLongPath;
  if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size)) return std::nullopt;
  path.resize(size);
  return path;
}

// Compares the user SIDs of the two process tokens. A token that cannot be opened or read, on
// either side, counts as a different user.
bool SameUser(HANDLE process) {
  auto userOf = [](HANDLE owner) -> std::optional<std::vector<unsigned char>> {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(owner, TOKEN_QUERY, &raw)) return std::nullopt;
    UniqueHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
      return std::nullopt;
    }
    // TOKEN_USER points to a SID inside this same buffer. Returning the vector hands its storage
    // on unmoved; a copy would still point into the old buffer.
    return buffer;
  };
  auto mine = userOf(::GetCurrentProcess());
  auto theirs = userOf(process);
  return mine && theirs &&
         ::EqualSid(reinterpret_cast<TOKEN_USER*>(mine->data())->User.Sid,
                    reinterpret_cast<TOKEN_USER*>(theirs->data())->User.Sid);
}

// Ordinal and without regard to case: C:\App\a.exe equals c:\app\A.EXE.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The title is borrowed, so the string must outlive the enumeration that uses this record.
struct Search {
  DWORD ownProcess;
  std::wstring ownImage;
  const std::wstring* title;
  HWND found = nullptr;
};

// TRUE moves on to the next window, FALSE ends the enumeration with the match stored. The title is
// compared first, so only processes with a matching window are opened.
BOOL CALLBACK MatchInstanceWindow(HWND window, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner == 0 || owner == search.ownProcess) return TRUE;
  // Holds 63 characters and the NUL, so a longer title could not match.
  wchar_t text[64] = {};
  const int length = ::GetWindowTextW(window, text, 64);
  if (std::wstring(text, length > 0 ? length : 0) != *search.title) return TRUE;
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner));
  if (!process) return TRUE;
  auto image = ImagePathOf(process.get());
  if (image && SamePath(*image, search.ownImage)) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

// The later launch's name for itself: a message-only window, gone with the object.
class SenderWindow {
 public:
  SenderWindow()
      : window_(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr)) {}
  ~SenderWindow() {
    if (window_) ::DestroyWindow(window_);
  }
  SenderWindow(const SenderWindow&) = delete;
  SenderWindow& operator=(const SenderWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_;
};

}  // namespace

std::optional<std::wstring> OwnImagePath() {
  std::wstring path(kLongPath, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kLongPath);
  // A path that does not fit is cut and the buffer size is returned: 32767 characters is the
  // longest accepted, and 32768 means truncated.
  if (length == 0 || length >= kLongPath) return std::nullopt;
  path.resize(length);
  return path;
}

WindowsSingleInstance::WindowsSingleInstance() : WindowsSingleInstance(Names{}) {}

WindowsSingleInstance::WindowsSingleInstance(Names names) : names_(std::move(names)) {}

// ClearReady comes first because the window's property holds a bare pointer to this object, which
// ReceiverProc would otherwise follow after the object is gone.
WindowsSingleInstance::~WindowsSingleInstance() {
  ClearReady();
  if (mutex_) ::CloseHandle(mutex_);
}

InstanceRole WindowsSingleInstance::Acquire() {
  // Ownership is not requested: the existence of the name is the lock, and the handle kept open
  // until the destructor keeps the name alive.
  mutex_ = ::CreateMutexW(nullptr, FALSE, names_.mutex.c_str());
  if (!mutex_) {
    Fail("cannot create the mutex " + WideToUtf8(names_.mutex) + ": " +
         SystemMessage(::GetLastError()));
    return InstanceRole::kUnavailable;
  }
  // When the mutex opens, only the last error tells a new name from an existing one, so no other
  // system call may come in between.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return InstanceRole::kSecondary;
  // A new mutex beside a running instance's window: that instance runs under another name
  // space's mutex, and this launch still only hands over.
  if (FindRunningInstanceWindow()) return InstanceRole::kSecondary;
  return InstanceRole::kPrimary;
}

// EnumWindows returns only after the last callback, so the search record can live on the stack.
// Null also when the own path cannot be read; Acquire then rests on the mutex alone.
HWND WindowsSingleInstance::FindRunningInstanceWindow() const {
  auto image = OwnImagePath();
  if (!image) return nullptr;
  Search search{::GetCurrentProcessId(), *image, &names_.windowTitle};
  ::EnumWindows(MatchInstanceWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Fails closed: if the owner, either path or either user cannot be read, the answer is false and
// ReceiverProc refuses the hand-over.
bool WindowsSingleInstance::IsOwnPeerWindow(HWND window) {
  DWORD owner = 0;
  if (!window || !::GetWindowThreadProcessId(window, &owner) || owner == 0) return false;
  auto image = OwnImagePath();
  if (!image) return false;
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner));
  if (!process) return false;
  auto theirs = ImagePathOf(process.get());
  return theirs && SamePath(*theirs, *image) && SameUser(process.get());
}

// The order matters: the object's property and fields are in place before ReceiverProc can be
// called, and the ready mark comes last because a later launch may send as soon as it sees it.
bool WindowsSingleInstance::MarkReady(std::uintptr_t window, InstanceReceiver* receiver) {
  HWND main = reinterpret_cast<HWND>(window);
  if (ready_ || !receiver || !::IsWindow(main))
    return Fail("already receiving, no receiver or no window");
  if (!::SetPropW(main, kReceiverProperty, this)) {
    return Fail("cannot set a property on the main window: " + SystemMessage(::GetLastError()));
  }
  receiver_ = receiver;
  ready_ = main;
  const auto previous = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ReceiverProc)));
  if (!previous || !::SetPropW(main, kPreviousProcProperty, reinterpret_cast<HANDLE>(previous)) ||
      !::SetPropW(main, names_.readyProperty.c_str(), reinterpret_cast<HANDLE>(1))) {
    // The reason is recorded before the undo steps, whose own system calls could replace the last
    // error.
    Fail("cannot chain the main window's procedure or set its ready mark: " +
         SystemMessage(::GetLastError()));
    if (previous) ::SetWindowLongPtrW(main, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    ::RemovePropW(main, kPreviousProcProperty);
    ::RemovePropW(main, kReceiverProperty);
    ready_ = nullptr;
    receiver_ = nullptr;
    return false;
  }
  return true;
}

// The mark goes before the object's property, so later launches stop finding the window first. If
// ours has to stay in the chain, the previous-procedure property stays too, since ReceiverProc
// still needs it to pass messages on.
void WindowsSingleInstance::ClearReady() {
  if (!ready_) return;
  if (::IsWindow(ready_)) {
    ::RemovePropW(ready_, names_.readyProperty.c_str());
    ::RemovePropW(ready_, kReceiverProperty);
    // Put back only when no one chained another procedure after ours; otherwise ours stays and
    // passes every message on.
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(ready_, GWLP_WNDPROC)) == &ReceiverProc) {
      ::SetWindowLongPtrW(ready_, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(::GetPropW(ready_, kPreviousProcProperty)));
      ::RemovePropW(ready_, kPreviousProcProperty);
    }
  }
  ready_ = nullptr;
  receiver_ = nullptr;
}

LRESULT CALLBACK WindowsSingleInstance::ReceiverProc(HWND window, UINT message, WPARAM word,
                                                     LPARAM data) {
  // Read before anything else, because ClearReady in the WM_NCDESTROY branch may remove this
  // property and passOn still needs its value.
  const auto previous = reinterpret_cast<WNDPROC>(::GetPropW(window, kPreviousProcProperty));
  auto* self = static_cast<WindowsSingleInstance*>(::GetPropW(window, kReceiverProperty));
  auto passOn = [&] {
    return previous ? ::CallWindowProcW(previous, window, message, word, data)
                    : ::DefWindowProcW(window, message, word, data);
  };
  if (message == WM_NCDESTROY) {
    // The window goes before ClearReady: its properties go with it.
    if (self) self->ClearReady();
    ::RemovePropW(window, kPreviousProcProperty);
    return passOn();
  }
  if (!self || message != WM_COPYDATA) return passOn();
  const auto* record = reinterpret_cast<const COPYDATASTRUCT*>(data);
  if (!record || record->dwData != kCopyDataHandOverId) return passOn();
  // A NUL-terminated link of at most the limit, from our own kind of process.
  if (!IsOwnPeerWindow(reinterpret_cast<HWND>(word))) {
    ConsoleLine("[instance]", "hand-over refused: the sender is not this program of this user");
    return FALSE;
  }
  // The count includes the NUL: "ab" arrives as 3 bytes, a count of 1 would be an empty link, and
  // 32769 is the largest accepted.
  if (!record->lpData || record->cbData < 2 || record->cbData > kMaxHandOverBytes + 1) {
    return FALSE;
  }
  const char* bytes = static_cast<const char*>(record->lpData);
  if (bytes[record->cbData - 1] != '\0') return FALSE;
  std::string link(bytes, record->cbData - 1);
  if (link.find('\0') != std::string::npos) return FALSE;
  // An exception must not leave a window procedure. The sender still gets TRUE, which means the
  // link arrived, not that the receiver succeeded.
  try {
    self->receiver_->OnLink(std::move(link));
  } catch (...) {
    ConsoleLine("[instance]", "link receiver failed: " + CurrentExceptionText());
  }
  return TRUE;
}

ReadyWait WindowsSingleInstance::WaitForReady(std::chrono::milliseconds limit,
                                              std::chrono::milliseconds poll,
                                              const std::function<bool()>& stopRequested) {
  const ULONGLONG start = ::GetTickCount64();
  // The limit is checked after the look, so even a limit of zero looks once. With 5000 ms and a
  // poll of 25 ms there are at most about 200 looks.
  while (true) {
    if (stopRequested && stopRequested()) return ReadyWait::kStopped;
    HWND window = FindRunningInstanceWindow();
    if (window && ::GetPropW(window, names_.readyProperty.c_str())) {
      found_ = window;
      return ReadyWait::kReady;
    }
    if (::GetTickCount64() - start >= static_cast<ULONGLONG>(limit.count())) {
      const std::string title = WideToUtf8(names_.windowTitle);
      Fail(window ? "the window \"" + title + "\" of this program carries no mark " +
                        WideToUtf8(names_.readyProperty)
                  : "no window \"" + title + "\" of this program is open");
      return ReadyWait::kTimedOut;
    }
    ::Sleep(static_cast<DWORD>(poll.count()));
  }
}

bool WindowsSingleInstance::HandOver(const std::string& link) {
  if (!found_) return Fail("no running instance's window was found");
  if (link.size() > kMaxHandOverBytes) {
    return Fail("the link is " + std::to_string(link.size()) + " bytes, more than " +
                std::to_string(kMaxHandOverBytes));
  }
  // Must live until the send returns, because the receiver looks up this window's process while
  // handling the message.
  SenderWindow sender;
  if (!sender.get())
    return Fail("cannot make the sender's window: " + SystemMessage(::GetLastError()));
  std::string bytes = link;
  bytes.push_back('\0');
  COPYDATASTRUCT record{kCopyDataHandOverId, static_cast<DWORD>(bytes.size()), bytes.data()};
  DWORD_PTR reply = 0;
  const ULONGLONG start = ::GetTickCount64();
  if (::SendMessageTimeoutW(found_, WM_COPYDATA, reinterpret_cast<WPARAM>(sender.get()),
                            reinterpret_cast<LPARAM>(&record),
                            SMTO_BLOCK | SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT,
                            static_cast<UINT>(kHandOverTimeout.count()), &reply) == 0) {
    const DWORD error = ::GetLastError();
    std::string why;
    // A time-out's code alone does not tell a hang from a slow answer, so the elapsed time helps:
    // with a limit of 2000 ms, giving up after 50 ms is below the 1000 ms half and is reported as
    // a hang.
    if (error != ERROR_SUCCESS && error != ERROR_TIMEOUT) {
      why = SystemMessage(error);
    } else if (::GetTickCount64() - start < static_cast<ULONGLONG>(kHandOverTimeout.count()) / 2 ||
               ::IsHungAppWindow(found_)) {
      // SMTO_ABORTIFHUNG gives up on a hung window at once, with a time-out's code or none.
      why = "the window hangs and takes no messages";
    } else {
      why = "the window did not answer within " + std::to_string(kHandOverTimeout.count()) + " ms";
    }
    return Fail("sending WM_COPYDATA to the running instance's window: " + why);
  }
  // ReceiverProc answers FALSE for a sender or record it rejects, so delivery alone is not
  // success.
  return reply == TRUE || Fail("the running instance refused the link");
}

// Acts on the window directly, without a message to the running instance. The window is checked
// again because it may have closed since WaitForReady stored it.
bool WindowsSingleInstance::BringToFront() {
  if (!found_ || !::IsWindow(found_)) return Fail("the running instance's window is gone");
  ::ShowWindow(found_, SW_RESTORE);
  ::SetForegroundWindow(found_);
  return true;
}

}  // namespace vx::platform
