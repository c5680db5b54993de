// Two instances of one program in one logon session: this test program is the running instance,
// and starts itself again as the later launch (VX_INSTANCE_PEER tells the copy what to do).

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/instance/windows_single_instance.h"
#include "platform/win32api/unique_handle.h"

namespace vx::platform {
namespace {

using namespace std::chrono_literals;

WindowsSingleInstance::Names TestNames() {
  WindowsSingleInstance::Names names;
  names.mutex = L"Local\\Veltrix.Tests.Instance.v1";
  names.windowTitle = L"VXVPN";
  return names;
}

// The size is the length of the whole link, head included: for 32768 the 21-byte head is followed
// by 32747 letters. The size must be at least 21, since the unsigned subtraction would wrap below
// that.
std::string LinkOfSize(std::size_t size) {
  const std::string head = "veltrix://login?code=";
  return head + std::string(size - head.size(), 'a');
}

// The later launch: exit code 0 when its request went through, 1 when it did not, 2 when it
// was not a secondary instance at all.
int RunPeer(const std::string& request) {
  WindowsSingleInstance instance(TestNames());
  // The process that started this one already holds the mutex, so any other role means the two did
  // not meet. The separate code 2 keeps that apart from a failed hand-over.
  if (instance.Acquire() != InstanceRole::kSecondary) return 2;
  const char* wait = std::getenv("VX_INSTANCE_WAIT_MS");
  const auto limit = wait ? std::chrono::milliseconds(std::atoi(wait)) : kReadyWait;
  // Nothing is sent before the ready mark is seen. Without a mark this ends with 1 once the limit
  // has passed, which is how a test with a 300 ms wait sees the later launch give up.
  if (instance.WaitForReady(limit, kReadyPoll, {}) != ReadyWait::kReady) return 1;
  std::string link;
  // The prefix is 5 characters, so the rest is the link itself. The request "raise" matches
  // neither prefix, leaves the link empty and goes straight to BringToFront.
  if (request.rfind("link:", 0) == 0) link = request.substr(5);
  // An environment variable holds at most 32767 characters: a long link is made here.
  if (request.rfind("link-of-size:", 0) == 0) link = LinkOfSize(std::stoul(request.substr(13)));
  // A refused link ends the launch before the window is raised.
  if (!link.empty() && !instance.HandOver(link)) return 1;
  return instance.BringToFront() ? 0 : 1;
}

// Runs before the tests when this process is the peer, and never lets them start.
const bool kIsPeer = [] {
  // Initialising this namespace-scope constant runs before main, so a peer process ends inside
  // ExitProcess and gtest does not get to run. In the test process the variable is unset and
  // start-up goes on as usual.
  const char* request = std::getenv("VX_INSTANCE_PEER");
  if (!request) return false;
  ::ExitProcess(static_cast<UINT>(RunPeer(request)));
}();

// Collects what the running instance receives. The callbacks arrive while the test's thread
// handles messages, so the fields need no lock.
struct Received final : InstanceReceiver {
  void OnLink(std::string link) override { links.push_back(std::move(link)); }
  void OnBringToFront() override { ++raised; }
  std::vector<std::string> links;
  int raised = 0;
};

// The running instance's main window, on the test's thread.
struct MainWindow {
  // STATIC is a predefined class, so none has to be registered. A window belongs to the thread
  // that creates it, so messages sent to it from the peer wait for the loop in RunLaterLaunch.
  MainWindow()
      : window(::CreateWindowExW(0, L"STATIC", L"VXVPN", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                 nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr)) {}
  ~MainWindow() { ::DestroyWindow(window); }
  HWND window;
};

// Starts the later launch and handles this thread's messages until it ends; its exit code.
DWORD RunLaterLaunch(const std::string& request, int waitMs = 5000) {
  // The codes 97, 98 and 99 stand for failures on this side and stay clear of the 0, 1 and 2 that
  // RunPeer returns, so a failed expectation shows which side gave up.
  auto image = OwnImagePath();
  if (!image) return 99;
  ::SetEnvironmentVariableA("VX_INSTANCE_PEER", request.c_str());
  ::SetEnvironmentVariableA("VX_INSTANCE_WAIT_MS", std::to_string(waitMs).c_str());
  // CreateProcessW may write into its command line, hence a mutable string. The quotes keep a path
  // with spaces together as one argument.
  std::wstring command = L"\"" + *image + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION created{};
  const BOOL ok = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &created);
  ::SetEnvironmentVariableA("VX_INSTANCE_PEER", nullptr);
  if (!ok) return 98;
  UniqueHandle process(created.hProcess);
  UniqueHandle thread(created.hThread);
  const ULONGLONG start = ::GetTickCount64();
  // The peer's message is sent from another process and is delivered when this thread looks at its
  // queue. A plain wait on the process would leave both sides waiting for each other. The 1000 ms
  // timeout brings the loop round to the 30-second check even when no message comes.
  while (::MsgWaitForMultipleObjects(1, &created.hProcess, FALSE, 1000, QS_ALLINPUT) !=
         WAIT_OBJECT_0) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    if (::GetTickCount64() - start > 30000) return 97;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

TEST(WindowsSingleInstance, ALaterLaunchHandsItsLinkToTheRunningInstance) {
  WindowsSingleInstance primary(TestNames());
  ASSERT_EQ(primary.Acquire(), InstanceRole::kPrimary);
  // The window has to exist before MarkReady, which takes its handle. It is declared after the
  // primary and so is destroyed before it.
  MainWindow main;
  ASSERT_TRUE(main.window);
  Received received;
  ASSERT_TRUE(primary.MarkReady(reinterpret_cast<std::uintptr_t>(main.window), &received));

  const std::string atLimit = LinkOfSize(kMaxHandOverBytes);
  const std::string limit = std::to_string(kMaxHandOverBytes);
  struct Case {
    std::string request;
    DWORD exitCode;
    std::vector<std::string> links;
  };
  // The third link is one byte over the limit and must end with 1 and deliver nothing, while the
  // one exactly at the limit arrives whole. The long links are requested by size and built in the
  // peer.
  for (const Case& c : {Case{"link:veltrix://login?code=Привет", 0, {"veltrix://login?code=Привет"}},
                        Case{"link-of-size:" + limit, 0, {atLimit}},
                        Case{"link-of-size:" + std::to_string(kMaxHandOverBytes + 1), 1, {}},
                        Case{"raise", 0, {}}}) {
    received.links.clear();
    EXPECT_EQ(RunLaterLaunch(c.request), c.exitCode) << c.request.substr(0, 40);
    EXPECT_TRUE(received.links == c.links) << c.request << ": " << received.links.size();
  }
  EXPECT_EQ(received.raised, 0) << "the later launch raises the window itself";
}

TEST(WindowsSingleInstance, TheRaisedWindowComesToTheFront) {
  GTEST_SKIP() << "ShowWindow(SW_RESTORE) and SetForegroundWindow need a window manager and a "
                  "foreground to take; Wine's null display driver has neither";
}

TEST(WindowsSingleInstance, OnlyThisProgramOfThisUserMayHandOver) {
  WindowsSingleInstance primary(TestNames());
  ASSERT_EQ(primary.Acquire(), InstanceRole::kPrimary);
  MainWindow main;
  Received received;
  ASSERT_TRUE(primary.MarkReady(reinterpret_cast<std::uintptr_t>(main.window), &received));

  std::string link = "veltrix://login?code=1";
  // The record itself is well formed, with the right id and a length that counts the closing null,
  // so that a refusal can come from the sender alone. Sending to a window of the same thread calls
  // its procedure directly, so no message loop is needed.
  COPYDATASTRUCT record{kCopyDataHandOverId, static_cast<DWORD>(link.size() + 1), link.data()};
  const HWND strangers[] = {nullptr, ::GetDesktopWindow()};  // no sender; another program's window
  for (HWND sender : strangers) {
    EXPECT_EQ(::SendMessageW(main.window, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                             reinterpret_cast<LPARAM>(&record)),
              FALSE);
  }
  EXPECT_TRUE(received.links.empty());
  EXPECT_FALSE(WindowsSingleInstance::IsOwnPeerWindow(::GetDesktopWindow()));
  EXPECT_TRUE(WindowsSingleInstance::IsOwnPeerWindow(main.window)) << "this program, this user";
}

TEST(WindowsSingleInstance, TheMutexDecidesAndTheReadyMarkIsAwaited) {
  WindowsSingleInstance primary(TestNames());
  ASSERT_EQ(primary.Acquire(), InstanceRole::kPrimary);
  // A second object in the same process is enough here: what counts is that the name exists, not
  // who created it.
  WindowsSingleInstance again(TestNames());
  EXPECT_EQ(again.Acquire(), InstanceRole::kSecondary) << "the named mutex exists";

  MainWindow main;
  // Code 1 rather than 2 shows that the peer did see the mutex and failed while waiting for the
  // mark.
  EXPECT_EQ(RunLaterLaunch("raise", 300), 1u) << "no ready mark: the later launch gives up";
  Received received;
  // Read before MarkReady, so that the check after ClearReady can tell whether the window got its
  // first procedure back.
  const LONG_PTR ownProcedure = ::GetWindowLongPtrW(main.window, GWLP_WNDPROC);
  ASSERT_TRUE(primary.MarkReady(reinterpret_cast<std::uintptr_t>(main.window), &received));
  EXPECT_TRUE(::GetPropW(main.window, L"Veltrix.AppLinksReady.v1"));
  ::SetWindowTextW(main.window, L"VXVPN");
  // Setting and reading the title are messages to the window, so the text comes back right if the
  // procedure in place passes on what it does not handle.
  wchar_t title[16] = {};
  ::GetWindowTextW(main.window, title, 16);
  EXPECT_STREQ(title, L"VXVPN") << "the window's own messages still reach it";
  primary.ClearReady();
  EXPECT_FALSE(::GetPropW(main.window, L"Veltrix.AppLinksReady.v1"));
  EXPECT_EQ(::GetWindowLongPtrW(main.window, GWLP_WNDPROC), ownProcedure);
  // The mutex is still held, so the peer is a secondary instance again, but it finds no mark
  // within 300 ms and ends without sending its link.
  EXPECT_EQ(RunLaterLaunch("link:veltrix://x", 300), 1u);
  EXPECT_TRUE(received.links.empty()) << "nothing is received once the mark is gone";
}

}  // namespace
}  // namespace vx::platform
