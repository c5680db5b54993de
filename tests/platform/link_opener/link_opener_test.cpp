#include <gtest/gtest.h>

#include "platform/link_opener/fake_link_opener.h"
#include "platform/link_opener/linux_link_opener.h"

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
  const std::string link = "https://veltrix.example/a?b=1&c=$(id)";
  EXPECT_EQ(opener.OpenLink(link), LinkOpenResult::Opened);
  EXPECT_EQ(opener.OpenLink("file:///etc/passwd"), LinkOpenResult::Refused);
  canStart = false;
  EXPECT_EQ(opener.OpenLink(link), LinkOpenResult::Failed);
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", link}, {"xdg-open", link}}));
}

}  // namespace
}  // namespace vx::platform
