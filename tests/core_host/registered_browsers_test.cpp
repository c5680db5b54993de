/*
 * Fills the registry of a test world and checks the list of browser executables drawn from it,
 * then tests the parsing of command lines by itself. BrowserWorld writes the keys: an open command
 * for a client, or the class a user chose for a link scheme. The lookup then runs over the whole
 * registry, so a test has to set its keys first. Expected lists are compared in order and with
 * repeats.
 */
#include "core_host/registered_browsers.h"

#include <gtest/gtest.h>

#include "platform/registry/registry_value.h"
#include "tests/support/host_world.h"

namespace vx::host {
namespace {

using platform::RegistryRoot;
using platform::RegistryValue;

constexpr auto HKLM = RegistryRoot::LocalMachine;
constexpr auto HKCU = RegistryRoot::CurrentUser;

struct BrowserWorld : test::HostWorld {
  // A failed ASSERT_EQ returns from this helper only: the failure is recorded, but the test body
  // goes on.
  void Set(RegistryRoot root, const std::string& path, const std::string& name,
           const RegistryValue& value) {
    ASSERT_EQ(registry.CreateKey(root, path, platform::KeyVolatility::Persistent),
              platform::RegistryStatus::Ok);
    ASSERT_EQ(registry.SetValue(root, path, name, value), platform::RegistryStatus::Ok);
  }
  void Browser(RegistryRoot root, const std::string& clients, const std::string& name,
               const std::string& command) {
    // The empty value name stands for the key's default value, which is where an open command is
    // kept.
    Set(root, clients + "\\" + name + "\\shell\\open\\command", "", platform::StringValue(command));
  }
  void Choice(const std::string& scheme, const std::string& progId) {
    Set(HKCU,
        "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\" + scheme +
            "\\UserChoice",
        "ProgId", platform::StringValue(progId));
  }
  std::vector<std::string> Browsers() { return RegisteredBrowsers(platform); }
};

const std::string kClients = "SOFTWARE\\Clients\\StartMenuInternet";
const std::string kClients32 = "SOFTWARE\\WOW6432Node\\Clients\\StartMenuInternet";

TEST(RegisteredBrowsers, EveryPlaceInItsOrderWithRepeatsKept) {
  BrowserWorld world;
  // The user's keys go in before the machine's and Falcon before Atlas, against the expected
  // order, so the answer cannot merely echo the order of insertion.
  world.Browser(HKCU, kClients, "Falcon", R"("C:\Users\u\Falcon\falcon.exe" --single)");
  world.Browser(HKCU, kClients32, "Old", R"(C:\Old\old.exe)");
  world.Browser(HKLM, kClients32, "Falcon", R"("C:\Program Files (x86)\Falcon\falcon.exe")");
  world.Browser(HKLM, kClients, "Falcon", R"("C:\Program Files\Falcon\falcon.exe" -- "%1")");
  world.Browser(HKLM, kClients, "Atlas", R"(C:\Program Files\Atlas\ATLAS.EXE --url %1)");
  // This command holds no ".exe" and the Empty key below has no command subkey, so neither adds an
  // entry.
  world.Browser(HKLM, kClients, "Script", R"(C:\Tools\open.cmd %1)");
  world.Set(HKLM, kClients + "\\Empty", "", platform::StringValue("ignored: not a command key"));
  // One chosen class lives under the machine root and the other under the user's, so both have to
  // be searched. Their commands lead to paths already listed, which therefore appear twice.
  world.Set(HKLM, "SOFTWARE\\Classes\\FalconURL\\shell\\open\\command", "",
            platform::StringValue(R"("C:\Program Files\Falcon\falcon.exe" "%1")"));
  world.Set(HKCU, "Software\\Classes\\AtlasURL\\shell\\open\\command", "",
            platform::StringValue(R"(C:\Program Files\Atlas\ATLAS.EXE "%1")"));
  world.Choice("http", "FalconURL");
  world.Choice("https", "AtlasURL");

  EXPECT_EQ(world.Browsers(), (std::vector<std::string>{
                                  R"(C:\Program Files\Atlas\ATLAS.EXE)",
                                  R"(C:\Program Files\Falcon\falcon.exe)",
                                  R"(C:\Program Files (x86)\Falcon\falcon.exe)",
                                  R"(C:\Users\u\Falcon\falcon.exe)",
                                  R"(C:\Old\old.exe)",
                                  R"(C:\Program Files\Falcon\falcon.exe)",
                                  R"(C:\Program Files\Atlas\ATLAS.EXE)",
                              }))
      << "machine before user, 64-bit before 32-bit view, subkeys in name order, then the choices";
}

TEST(RegisteredBrowsers, ValuesAreReadAsRegGetValueReadsText) {
  BrowserWorld world;
  world.environment.variables["ProgramFiles"] = R"(C:\Program Files)";
  RegistryValue expandable = platform::StringValue(R"("%ProgramFiles%\Falcon\falcon.exe" %1)");
  expandable.type = platform::RegistryValueType::ExpandString;
  world.Set(HKLM, kClients + "\\A\\shell\\open\\command", "", expandable);
  // A number is not text, so this entry is skipped and not converted.
  world.Set(HKLM, kClients + "\\B\\shell\\open\\command", "", platform::DwordValue(1));
  // The command has 2100 + 4 + 2 = 2106 characters, or 4212 bytes at two bytes each. The entry is
  // dropped whole, not cut short, and D after it shows that the enumeration goes on.
  world.Browser(HKLM, kClients, "C", "\"" + std::string(2100, 'p') + ".exe\"");  // > 4096 bytes
  world.Browser(HKLM, kClients, "D", R"(C:\Fits\it.exe)");
  world.Choice("http", "");

  EXPECT_EQ(world.Browsers(), (std::vector<std::string>{R"(C:\Program Files\Falcon\falcon.exe)",
                                                        R"(C:\Fits\it.exe)"}));
}

TEST(RegisteredBrowsers, AMachineWithoutBrowsersAnswersAnEmptyList) {
  BrowserWorld world;
  EXPECT_TRUE(world.Browsers().empty());
  // A choice whose class has no open command adds nothing and is no error.
  world.Choice("https", "Missing.Class");
  EXPECT_TRUE(world.Browsers().empty());
}

TEST(ExtractExecutablePath, QuotedOrUpToTheFirstExe) {
  struct Case {
    const char* command;
    const char* path;
  };
  // After a leading quote the path ends at the next quote, and without one the result is empty.
  // Otherwise it runs through the first ".exe", with upper case accepted, so C:\a.exe\b.exe gives
  // C:\a.exe. The entries ".ex" and ".exe" sit on either side of the shortest possible match.
  for (const Case& c : {
           Case{R"("C:\A B\b.exe" --flag "x")", R"(C:\A B\b.exe)"},
           Case{R"(C:\Program Files\Atlas\ATLAS.EXE -url "%1")",
                R"(C:\Program Files\Atlas\ATLAS.EXE)"},
           Case{R"(C:\a.exe\b.exe)", R"(C:\a.exe)"},
           Case{R"("")", ""},
           Case{R"(")", ""},
           Case{R"("C:\no\closing.exe)", ""},
           Case{R"(C:\run.cmd %1)", ""},
           Case{".ex", ""},
           Case{".exe", ".exe"},
           Case{"", ""},
       }) {
    EXPECT_EQ(ExtractExecutablePath(c.command), c.path) << c.command;
  }
}

}  // namespace
}  // namespace vx::host
