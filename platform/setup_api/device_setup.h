#pragma once
// SetupAPI and the configuration manager as the adapter sweep uses them: the devices of the
// network adapter class under one enumerator, present or not (SetupDiGetClassDevsW without
// DIGCF_PRESENT, SetupDiEnumDeviceInfo, SetupDiGetDeviceInstanceIdW), whether a device is present
// (CM_Locate_DevNodeW with CM_LOCATE_DEVNODE_NORMAL), and its removal from every hardware profile
// (DIF_REMOVE with DI_REMOVEDEVICE_GLOBAL).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform {

struct DeviceInfo {
  // Empty when the instance id cannot be read (it does not fit 512 characters, for one).
  std::optional<std::string> instanceId;
};

struct DeviceList {
  // The devices seen before the enumeration ended or failed.
  std::vector<DeviceInfo> devices;
  // Empty when the enumeration ran to its end; else the step that failed and the system's
  // reason, for a log line.
  std::string failure;
};

class DeviceSetup {
 public:
  virtual ~DeviceSetup() = default;
  virtual DeviceList NetworkAdapterDevices(std::string_view enumerator) = 0;
  virtual bool IsDevicePresent(std::string_view instanceId) = 0;
  // Both steps of the removal; false when either fails.
  virtual bool RemoveDevice(std::string_view instanceId) = 0;
};

}  // namespace vx::platform
