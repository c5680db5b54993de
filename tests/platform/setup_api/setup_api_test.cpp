/*
 * Checks a device table kept in a JSON file, with presence taken from folders named after network
 * interfaces, against ids asked for in Windows form. The first test takes one table through
 * listing, presence and removal, in that order, because the removal rewrites the file. The second
 * shows that a missing table and a damaged one give different answers.
 */
#include <gtest/gtest.h>

#include "platform/setup_api/linux_device_setup.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

using test::TempFolder;
using test::WriteAll;

TEST(LinuxDeviceSetup, EmulatedWintunTableWithPresenceFromRealInterfaces) {
  TempFolder temp;
  // JSON turns each doubled backslash into one, so the last id is 12 + 600 + 1 = 613 characters
  // long, over the limit of 511.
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

  const DeviceList list = setup.NetworkAdapterDevices("SWD\\Wintun");
  ASSERT_EQ(list.failure, "");
  const auto& devices = list.devices;
  // Three of the five rows match: case is ignored, and the prefix must end at a backslash, which
  // leaves WintunOther out.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].instanceId, "SWD\\Wintun\\{11111111-1111-1111-1111-111111111111}");
  EXPECT_EQ(devices[1].instanceId, "swd\\wintun\\{22222222-2222-2222-2222-222222222222}");
  EXPECT_EQ(devices[2].instanceId, std::nullopt) << "an id longer than 511 characters";

  EXPECT_TRUE(setup.IsDevicePresent("SWD\\Wintun\\{11111111-1111-1111-1111-111111111111}"));
  EXPECT_FALSE(setup.IsDevicePresent("SWD\\Wintun\\{22222222-2222-2222-2222-222222222222}"));
  EXPECT_FALSE(setup.IsDevicePresent("SWD\\Wintun\\{unknown}"));

  EXPECT_TRUE(setup.RemoveDevice("SWD\\Wintun\\{22222222-2222-2222-2222-222222222222}"));
  EXPECT_FALSE(setup.RemoveDevice("SWD\\Wintun\\{22222222-2222-2222-2222-222222222222}"));
  // A new object reads the file afresh, so 3 - 1 = 2 shows that the removal reached the disk.
  EXPECT_EQ(LinuxDeviceSetup(temp / "devices.json", temp / "net")
                .NetworkAdapterDevices("SWD\\Wintun")
                .devices.size(),
            2u);
}

TEST(LinuxDeviceSetup, MissingTableIsEmptyAndDamagedTableGivesNoSetAndSaysWhy) {
  TempFolder temp;
  const DeviceList none = LinuxDeviceSetup(temp / "none.json").NetworkAdapterDevices("SWD\\Wintun");
  EXPECT_EQ(none.devices.size(), 0u);
  EXPECT_EQ(none.failure, "");
  WriteAll(temp / "bad.json", "{\"devices\": 3}");
  LinuxDeviceSetup damaged(temp / "bad.json");
  const DeviceList broken = damaged.NetworkAdapterDevices("SWD\\Wintun");
  EXPECT_TRUE(broken.devices.empty());
  EXPECT_EQ(broken.failure, "device table " + (temp / "bad.json").string() + " has no device list");
  EXPECT_FALSE(damaged.RemoveDevice("x"));
  // The refused removal must not overwrite a table it could not read.
  EXPECT_EQ(test::ReadAll(temp / "bad.json"), "{\"devices\": 3}");
}

}  // namespace
}  // namespace vx::platform
