#pragma once
// SetupAPI and the configuration manager themselves.

#include "platform/setup_api/device_setup.h"

namespace vx::platform {

class WindowsDeviceSetup final : public DeviceSetup {
 public:
  DeviceList NetworkAdapterDevices(std::string_view enumerator) override;
  bool IsDevicePresent(std::string_view instanceId) override;
  bool RemoveDevice(std::string_view instanceId) override;
};

}  // namespace vx::platform
