#include <gtest/gtest.h>

#include "platform/setup_api/windows_device_setup.h"

namespace vx::platform {
namespace {

// Wintun devices exist only where the Wintun driver made them; on this test machine there are
// none, so what is shown is the device set and the refusals. Removing a real device (DIF_REMOVE
// with DI_REMOVEDEVICE_GLOBAL) needs the driver and is not shown here.
TEST(WindowsDeviceSetup, TheAdapterClassSetAndUnknownDevices) {
  WindowsDeviceSetup devices;
  const DeviceList wintun = devices.NetworkAdapterDevices("SWD\\Wintun");
  ASSERT_EQ(wintun.failure, "") << "the set of the network class can be had";
  for (const auto& device : wintun.devices) {
    ASSERT_TRUE(device.instanceId);
    EXPECT_EQ(device.instanceId->rfind("SWD\\WINTUN\\", 0), 0u) << *device.instanceId;
  }
  const std::string unknown = "SWD\\Wintun\\{00000000-0000-0000-0000-0000000000ff}";
  EXPECT_FALSE(devices.IsDevicePresent(unknown));
  EXPECT_FALSE(devices.RemoveDevice(unknown));
}

TEST(WindowsDeviceSetup, AStaleWintunDeviceIsRemoved) {
  GTEST_SKIP() << "SetupDiCallClassInstaller(DIF_REMOVE) with DI_REMOVEDEVICE_GLOBAL needs a "
                  "Wintun device, which only the Wintun driver makes; neither is here";
}

}  // namespace
}  // namespace vx::platform
