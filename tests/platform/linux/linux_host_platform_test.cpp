/*
 * Tests the Linux host services against temporary folders instead of the user's own. The first
 * test shows where the emulated registry and data protection keep their files, given the two XDG
 * variables. The second runs a whole CoreHost while something unreadable or unending stands where
 * one of its files should be, and drives it through the app channel: read, write, start, stop,
 * then shutdown. RealMachine supplies that host with the machine's services, with only the shell
 * folders replaced.
 */
#include "platform/linux/linux_host_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "contract/preferences_channel.h"
#include "core_host/data_folder.h"
#include "platform/shell_folders/fake_shell_folders.h"
#include "tests/support/channel_world.h"
#include "tests/support/file_stand_ins.h"
#include "tests/support/temp_folder.h"

namespace vx::host {
namespace {

TEST(LinuxHostPlatform, TheEmulatedStoresLiveInTheUsersFolders) {
  test::TempFolder temp;
  // The runtime folder is made accessible to its owner alone, as the XDG rules require of
  // XDG_RUNTIME_DIR.
  std::filesystem::create_directories(temp / "run");
  ::chmod((temp / "run").c_str(), 0700);
  const std::map<std::string, std::string> variables = {
      {"XDG_DATA_HOME", (temp / "data").string()}, {"XDG_RUNTIME_DIR", (temp / "run").string()}};
  // Variables are looked up in the map and not in the process environment, so the result does not
  // depend on who runs the test; any other name counts as unset.
  LinuxHostPlatform machine([&](const char* name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  });

  EXPECT_EQ(OpenDataFolder(machine.platform())->Path(), temp / "data" / "Veltrix");
  EXPECT_EQ(machine.registryFiles().persistentHive,
            temp / "data" / "veltrix-emulation" / "registry.json");
  EXPECT_EQ(machine.registryFiles().volatileHive,
            temp / "run" / "veltrix-emulation" / "registry-volatile.json");
  // Creating a persistent key must already have put the hive on disk when the call returns, which
  // the next check relies on.
  ASSERT_EQ(machine.platform().registry.CreateKey(platform::RegistryRoot::CurrentUser,
                                                  "Software\\Veltrix",
                                                  platform::KeyVolatility::Persistent),
            platform::RegistryStatus::Ok);
  EXPECT_TRUE(std::filesystem::exists(temp / "data" / "veltrix-emulation" / "registry.json"));
  auto sealed = machine.platform().dataProtection.Protect("secret", "test");
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(std::filesystem::exists(temp / "data" / "veltrix-emulation" / "dpapi"));
}

// The real services of this machine over a home of the test's own, with the stand-in core staged
// where the host looks for it.
struct RealMachine {
  RealMachine() {
    std::filesystem::create_directories(temp / "run");
    ::chmod((temp / "run").c_str(), 0700);
    shellFolders.localAppData = temp / "data";
    shellFolders.temp = temp / "run";
    shellFolders.module = std::filesystem::path(VX_STAGE_DIR) / "VXVPN";
  }
  std::optional<std::string> Variable(const char* name) const {
    // The string_view makes this a comparison of text; comparing two char pointers would compare
    // addresses.
    if (std::string_view(name) == "XDG_DATA_HOME") return (temp / "data").string();
    if (std::string_view(name) == "XDG_RUNTIME_DIR") return (temp / "run").string();
    return std::nullopt;
  }

  // Members are built in the order they are declared. The folder comes first because Variable
  // reads it while the machine is being built, and it is also destroyed last, after the services
  // that use it.
  test::TempFolder temp;
  platform::FakeShellFolders shellFolders;
  // The lambda keeps a pointer to this object, so a RealMachine must stay where it was built and
  // not be copied or moved.
  LinuxHostPlatform machine{[this](const char* name) { return Variable(name); }};
  HostPlatform platform{machine.platform().files,         machine.platform().dataProtection,
                        machine.platform().registry,      machine.platform().adapters,
                        machine.platform().devices,       machine.platform().resolverCache,
                        shellFolders,                     machine.platform().processInfo,
                        machine.platform().clock,         machine.platform().processes,
                        machine.platform().changes,       machine.platform().environment,
                        machine.platform().dnsRuleLock};
};

class AFileTheHostReadsAtStart : public ::testing::TestWithParam<test::FileReadAtStart> {};

// Whatever another program leaves in the place of a file the host reads as the application
// starts and connects (a FIFO, a folder, a socket, a link to /dev/zero), every call of the
// application is answered, the core is started or its start fails, and the host shuts down.
TEST_P(AFileTheHostReadsAtStart, NeverHoldsACallOrTheShutdown) {
  for (const test::StandIn standIn : test::everyStandIn()) {
    SCOPED_TRACE(test::nameOf(standIn));
    RealMachine world;
    const std::filesystem::path file = world.temp / GetParam().file;
    test::putInPlace(standIn, file);
    // The watch is set up before the host and asked after the inner block, so it covers the
    // shutdown as well as the calls.
    test::FifoWatch watch(file, std::chrono::seconds(60));
    {
      CoreHost host(world.platform);
      test::ChannelWorld app(host);
      // An error outcome still counts as an answer; only MissingHandler means that nobody replied.
      // The result is also returned, so the start check can skip its wait when there was no reply.
      auto answered = [](const engine::MethodOutcome& outcome, std::string_view method) {
        EXPECT_NE(outcome.kind, engine::MethodOutcome::Kind::MissingHandler) << method << " was not answered";
        return outcome.kind != engine::MethodOutcome::Kind::MissingHandler;
      };
      answered(app.Call(contract::preferences::kRead, {}, contract::preferences::kChannel), "read");
      answered(app.Call(contract::preferences::kWrite, engine::Value(std::string("{}")),
                        contract::preferences::kChannel),
               "write");
      // Remembers how many events have arrived before the start, so that an earlier idle event
      // cannot satisfy the wait below.
      const std::size_t from = app.ArrivedSoFar().size();
      const engine::MethodOutcome started = app.Call(
          contract::core::kStart,
          engine::Value(std::string(R"({"log":{"level":"info"},"fake_core":{"steps":[{"start_line":true}]}})")));
      // A refused start is acceptable here; only a start reported as successful has to lead to a
      // running or an idle event.
      if (answered(started, "start") && started.ok()) {
        EXPECT_TRUE(app.WaitFor("event:running/sing-box up", from) ||
                    app.WaitFor("event:idle/", from))
            << "the started core neither ran nor ended";
      }
      answered(app.Call(contract::core::kStop), "stop");
    }
    EXPECT_FALSE(watch.waited()) << "a read of the file waited";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AFileTheHostReadsAtStart, ::testing::ValuesIn(test::filesReadAtStart(true)),
                         [](const ::testing::TestParamInfo<test::FileReadAtStart>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique, which binds the names in the file
                           // list.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vx::host
