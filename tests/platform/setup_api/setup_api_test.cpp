#include <gtest/gtest.h>

#include "platform/setup_api/linux_device_setup.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

using test::TempFolder;
using test::WriteAll;

TEST(LinuxDeviceSetup, EmulatedWintunTableWithPresenceFromRealInterfaces) {
  TempFolder temp;
  WriteAll(temp / "devices.json", R"({"devices": [
    {"instance_id": "SWD\\Wintun\\{11111111-1111-1111-1111-111111111111}", "interface": "Veltrix"},
    {"instance_id": "swd\\wintun\\{22222222-2222-2222-2222-222222222222}", "interface": "gone0"},
    {"instance_id": "SWD\\WintunOther\\{33333333-3333-3333-3333-333333333333}"},
    {"instance_id": "PCI\\VEN_8086\\4"},
    {"instance_id": ")" + std::string("SWD\\\\Wintun\\\\{") +
                                      std::string(600, 'A') + R"(}"}
  ]})");
  std::filesystem::create_directories(temp / "net" / "Veltrix");
  LinuxDeviceSetup setup(temp / "devices.json", temp / "net");

  auto devices = setup.NetworkAdapterDevices("SWD\\Wintun");
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 3u);
  EXPECT_EQ((*devices)[0].instanceId, "SWD\\Wintun\\{11111111-1111-1111-1111-111111111111}");
  EXPECT_EQ((*devices)[1].instanceId, "swd\\wintun\\{22222222-2222-2222-2222-222222222222}");
  EXPECT_EQ((*devices)[2].instanceId, std::nullopt) << "an id longer than 511 characters";

  EXPECT_TRUE(setup.IsDevicePresent("SWD\\Wintun\\{11111111-1111-1111-1111-111111111111}"));
  EXPECT_FALSE(setup.IsDevicePresent("SWD\\Wintun\\{22222222-2222-2222-2222-222222222222}"));
  EXPECT_FALSE(setup.IsDevicePresent("SWD\\Wintun\\{unknown}"));

  EXPECT_TRUE(setup.RemoveDevice("SWD\\Wintun\\{22222222-2222-2222-2222-222222222222}"));
  EXPECT_FALSE(setup.RemoveDevice("SWD\\Wintun\\{22222222-2222-2222-2222-222222222222}"));
  EXPECT_EQ(LinuxDeviceSetup(temp / "devices.json", temp / "net")
                .NetworkAdapterDevices("SWD\\Wintun")
                ->size(),
            2u);
}

TEST(LinuxDeviceSetup, MissingTableIsEmptyAndDamagedTableGivesNoSet) {
  TempFolder temp;
  EXPECT_EQ(LinuxDeviceSetup(temp / "none.json").NetworkAdapterDevices("SWD\\Wintun")->size(), 0u);
  WriteAll(temp / "bad.json", "{\"devices\": 3}");
  LinuxDeviceSetup damaged(temp / "bad.json");
  EXPECT_FALSE(damaged.NetworkAdapterDevices("SWD\\Wintun"));
  EXPECT_FALSE(damaged.RemoveDevice("x"));
  EXPECT_EQ(test::ReadAll(temp / "bad.json"), "{\"devices\": 3}");
}

}  // namespace
}  // namespace vx::platform
