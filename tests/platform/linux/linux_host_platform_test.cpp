#include "platform/linux/linux_host_platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core_host/data_folder.h"
#include "tests/support/temp_folder.h"

namespace vx::host {
namespace {

TEST(LinuxHostPlatform, TheEmulatedStoresLiveInTheUsersFolders) {
  test::TempFolder temp;
  std::filesystem::create_directories(temp / "run");
  ::chmod((temp / "run").c_str(), 0700);
  const std::map<std::string, std::string> variables = {
      {"XDG_DATA_HOME", (temp / "data").string()}, {"XDG_RUNTIME_DIR", (temp / "run").string()}};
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
  ASSERT_EQ(machine.platform().registry.CreateKey(platform::RegistryRoot::CurrentUser,
                                                  "Software\\Veltrix",
                                                  platform::KeyVolatility::Persistent),
            platform::RegistryStatus::Ok);
  EXPECT_TRUE(std::filesystem::exists(temp / "data" / "veltrix-emulation" / "registry.json"));
  auto sealed = machine.platform().dataProtection.Protect("secret", "test");
  ASSERT_TRUE(sealed);
  EXPECT_TRUE(std::filesystem::exists(temp / "data" / "veltrix-emulation" / "dpapi"));
}

}  // namespace
}  // namespace vx::host
