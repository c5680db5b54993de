/*
 * Covers which links may be opened and how the Linux opener hands them on. OpenLink first applies
 * the link rules, then passes an argument list to a starter function, which the tests replace to
 * record calls and to simulate failure. The last test starts a real program through SpawnDetached
 * to see which signal settings it inherits.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "platform/link_opener/fake_link_opener.h"
#include "platform/link_opener/linux_link_opener.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

TEST(LinkRules, OnlyWebAndMailLinksAreOpened) {
  struct Case {
    std::string link;
    bool openable;
  };
  for (const Case& c : {Case{"https://pay.veltrix.example/checkout?id=1", true},
                        Case{"HTTP://veltrix.example", true}, Case{"mailto:help@veltrix.example", true},
                        Case{"https://", false}, Case{"", false},
                        Case{"file:///C:/Windows/System32/cmd.exe", false},
                        Case{"C:\\Windows\\System32\\cmd.exe", false},
                        Case{"javascript:alert(1)", false}, Case{"veltrix://login?code=1", false},
                        Case{"https://a.example/ b", false}, Case{"https://a.example/\n", false},
                        Case{"https://a.example/" + std::string(32768, 'x'), false}}) {
    EXPECT_EQ(IsOpenableLink(c.link), c.openable) << c.link.substr(0, 60);
  }
}

TEST(LinuxLinkOpener, HandsTheLinkToXdgOpenAsOneArgument) {
  std::vector<std::vector<std::string>> started;
  bool canStart = true;
  LinuxLinkOpener opener([&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return canStart;
  });
  // The $(id) and & would mean something to a shell; they must reach xdg-open unchanged within a
  // single argument.
  const std::string link = "https://veltrix.example/a?b=1&c=$(id)";
  EXPECT_EQ(opener.OpenLink(link), LinkOpenResult::Opened);
  EXPECT_EQ(opener.OpenLink("file:///etc/passwd"), LinkOpenResult::Refused);
  canStart = false;
  EXPECT_EQ(opener.OpenLink(link), LinkOpenResult::Failed);
  // Three links were offered but two starts recorded: the refused file link never reached the
  // starter, while the failed start did.
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", link}, {"xdg-open", link}}));
}

// The executable ignores SIGPIPE for itself; a program it starts would keep that ignored across
// exec and then write on to a closed pipe instead of ending.
TEST(LinuxLinkOpener, TheProgramItStartsTakesABrokenPipeAtItsDefault) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  test::TempFolder folder;
  const std::string status = (folder.path() / "status").string();
  // With sh -c, the argument after the script becomes $0, here the status path. The output is
  // renamed into place once complete, so the polling below cannot read half a line.
  const bool started = LinuxLinkOpener::SpawnDetached(
      {"sh", "-c", "grep '^SigIgn:' /proc/self/status > \"$0.part\" && mv \"$0.part\" \"$0\"",
       status});
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(started);
  std::string line;
  ASSERT_TRUE(test::eventually(
      [&] { return std::getline(std::ifstream(status) >> std::ws, line) && !line.empty(); },
      std::chrono::seconds(60)));
  std::istringstream fields(line.substr(line.find(':') + 1));
  unsigned long long ignored = 0;
  fields >> std::hex >> ignored;
  // SigIgn is a hexadecimal mask in which signal n has bit n - 1; SIGPIPE is 13, so bit 12
  // (0x1000) must be clear.
  EXPECT_EQ((ignored >> (SIGPIPE - 1)) & 1ULL, 0ULL) << line;
}

}  // namespace
}  // namespace vx::platform
