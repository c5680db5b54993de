#pragma once
// Linux has no device tree of Windows network adapters, so Wintun devices are kept in an emulated
// table, one JSON file:
//   {"devices": [{"instance_id": "SWD\\Wintun\\{GUID}", "interface": "Veltrix"}, ...]}
// A device is present exactly when a real network interface of its "interface" name exists
// (/sys/class/net/<name>); removal takes it out of the table. A missing table holds no devices.
// Its connection name lives, as on Windows, in the registry under the network class key.

#include <filesystem>
#include <mutex>

#include "platform/setup_api/device_setup.h"

namespace vx::platform {

class LinuxDeviceSetup final : public DeviceSetup {
 public:
  LinuxDeviceSetup(std::filesystem::path deviceTable,
                   std::filesystem::path netClassFolder = "/sys/class/net");

  DeviceList NetworkAdapterDevices(std::string_view enumerator) override;
  bool IsDevicePresent(std::string_view instanceId) override;
  bool RemoveDevice(std::string_view instanceId) override;

 private:
  std::filesystem::path deviceTable_;
  std::filesystem::path netClassFolder_;
  std::mutex mutex_;
};

}  // namespace vx::platform
