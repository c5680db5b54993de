#include <gtest/gtest.h>

#include "platform/link_opener/windows_link_opener.h"

namespace vx::platform {
namespace {

// Which route a link took, for each elevation and each answer of the shell's route. The real
// routes are not taken here: opening a page would start a browser (and leave this machine), and
// Wine has no Explorer desktop view to run ShellExecute in.
TEST(WindowsLinkOpener, AnElevatedProcessOpensOnlyThroughTheShell) {
  struct Row {
    bool elevated;
    LinkOpenResult shell;
    LinkOpenResult result;
    std::vector<std::string> routes;
  };
  for (const Row& row : {Row{true, LinkOpenResult::Opened, LinkOpenResult::Opened, {"shell"}},
                         Row{true, LinkOpenResult::Unavailable, LinkOpenResult::Unavailable, {"shell"}},
                         Row{true, LinkOpenResult::Failed, LinkOpenResult::Failed, {"shell"}},
                         Row{false, LinkOpenResult::Unavailable, LinkOpenResult::Opened, {"direct"}}}) {
    std::vector<std::string> routes;
    std::wstring seen;
    WindowsLinkOpener opener(WindowsLinkOpener::Routes{
        [&] { return row.elevated; },
        [&](const std::wstring& link) {
          routes.push_back("shell");
          seen = link;
          return row.shell;
        },
        [&](const std::wstring& link) {
          routes.push_back("direct");
          seen = link;
          return LinkOpenResult::Opened;
        }});
    EXPECT_EQ(opener.OpenLink("https://pay.veltrix.example/оплата"), row.result);
    EXPECT_EQ(routes, row.routes);
    EXPECT_EQ(seen, L"https://pay.veltrix.example/оплата");
    EXPECT_EQ(opener.OpenLink("C:\\Windows\\System32\\cmd.exe"), LinkOpenResult::Refused);
    EXPECT_EQ(routes.size(), 1u) << "a refused link reaches no route";
  }
}

TEST(WindowsLinkOpener, TheShellOpensTheLinkUnelevated) {
  GTEST_SKIP() << "IShellDispatch2::ShellExecute from Explorer's desktop view (IShellWindows::"
                  "FindWindowSW, SWC_DESKTOP) would start a browser, and Wine has no Explorer "
                  "desktop view; that the browser then runs without administrator rights is seen "
                  "only on Windows with UAC";
}

}  // namespace
}  // namespace vx::platform
