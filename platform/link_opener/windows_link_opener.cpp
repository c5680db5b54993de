/*
 * Opens a link either by asking Explorer over COM or by calling ShellExecuteW in this process.
 * OpenLink turns away what IsOpenableLink rejects, widens the text, then asks for the elevation
 * anew on each call to choose between the two. OpenThroughShell does its COM work on a short-lived
 * thread and waits for it, so its answer is final when it returns. The elevation check and both
 * routes are replaceable functions held in Routes.
 */
#include "platform/link_opener/windows_link_opener.h"

#include <windows.h>
#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shellapi.h>
// shellapi.h names ShellExecuteW after IShellDispatch2's method of the same name.
#undef ShellExecute

#include <thread>

#include "platform/win32api/unique_handle.h"
#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

// Released when it goes out of scope.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (pointer_) pointer_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  // Call only while empty: the callee overwrites the pointer, and the old one would not be
  // released.
  T** put() { return &pointer_; }
  void** putVoid() { return reinterpret_cast<void**>(&pointer_); }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  T* get() const { return pointer_; }

 private:
  T* pointer_ = nullptr;
};

// Needs COM initialised on the calling thread. Unavailable means no launch was requested; Failed
// means the shell was asked and returned an error.
LinkOpenResult ShellExecuteInExplorer(const std::wstring& link) {
  ComRef<IShellWindows> windows;
  if (FAILED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                windows.putVoid()))) {
    return LinkOpenResult::Unavailable;
  }
  VARIANT none;
  ::VariantInit(&none);
  long window = 0;
  ComRef<IDispatch> desktop;
  // S_FALSE also counts as success for FAILED, so only S_OK together with a non-null pointer lets
  // the code go on to use desktop.
  if (windows->FindWindowSW(&none, &none, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.put()) !=
          S_OK ||
      !desktop) {
    return LinkOpenResult::Unavailable;
  }
  ComRef<IServiceProvider> services;
  ComRef<IShellBrowser> browser;
  ComRef<IShellView> view;
  ComRef<IDispatch> background;
  ComRef<IShellFolderViewDual> folderView;
  ComRef<IDispatch> application;
  ComRef<IShellDispatch2> shell;
  // Each call uses the pointer filled by the one before; the || chain stops at the first failure,
  // before an unfilled one is dereferenced.
  if (FAILED(desktop->QueryInterface(IID_IServiceProvider, services.putVoid())) ||
      FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.putVoid())) ||
      FAILED(browser->QueryActiveShellView(view.put())) ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.putVoid())) ||
      FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.putVoid())) ||
      FAILED(folderView->get_Application(application.put())) ||
      FAILED(application->QueryInterface(IID_IShellDispatch2, shell.putVoid()))) {
    return LinkOpenResult::Unavailable;
  }
  BSTR file = ::SysAllocString(link.c_str());
  BSTR verb = ::SysAllocString(L"open");
  VARIANT arguments, folder, operation, show;
  ::VariantInit(&arguments);
  ::VariantInit(&folder);
  ::VariantInit(&operation);
  ::VariantInit(&show);
  // The variant only borrows verb, which is freed once below, so it must not be cleared as well.
  // The arguments and folder variants stay VT_EMPTY.
  operation.vt = VT_BSTR;
  operation.bstrVal = verb;
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  const HRESULT result = shell->ShellExecute(file, arguments, folder, operation, show);
  ::SysFreeString(file);
  ::SysFreeString(verb);
  return SUCCEEDED(result) ? LinkOpenResult::Opened : LinkOpenResult::Failed;
}

}  // namespace

WindowsLinkOpener::WindowsLinkOpener() : WindowsLinkOpener(Routes{}) {}

WindowsLinkOpener::WindowsLinkOpener(Routes routes) : routes_(std::move(routes)) {}

LinkOpenResult WindowsLinkOpener::OpenLink(const std::string& link) {
  if (!IsOpenableLink(link)) return LinkOpenResult::Refused;
  const std::wstring wide = Utf8ToWide(link);
  if (!routes_.isElevated()) return routes_.direct(wide);
  // Never the direct route from here: the browser would inherit the administrator token.
  return routes_.throughShell(wide);
}

bool WindowsLinkOpener::ProcessIsElevated() {
  HANDLE raw = nullptr;
  // Answering true on failure sends the link to the shell route; false would risk starting the
  // browser with this process's token.
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return true;
  UniqueHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
    return true;
  }
  return elevation.TokenIsElevated != 0;
}

LinkOpenResult WindowsLinkOpener::OpenThroughShell(const std::wstring& link) {
  // A thread of its own, so the caller's COM apartment (or its absence) does not matter.
  LinkOpenResult result = LinkOpenResult::Unavailable;
  // The lambda captures link and result by reference, which holds only because join comes before
  // the return.
  std::thread([&] {
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    // The COM references inside are released when this call returns, which has to happen before
    // CoUninitialize.
    result = ShellExecuteInExplorer(link);
    ::CoUninitialize();
  }).join();
  return result;
}

LinkOpenResult WindowsLinkOpener::OpenDirectly(const std::wstring& link) {
  const auto code = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success as a value above 32: 2 (file not found) becomes Failed, 42
  // becomes Opened.
  return code > 32 ? LinkOpenResult::Opened : LinkOpenResult::Failed;
}

}  // namespace vx::platform
