#pragma once
// Test double: a scripted device list. Presence and removal follow the script; a removal that
// succeeds takes the device out of the list.

#include <mutex>

#include "platform/setup_api/device_setup.h"

namespace vx::platform {

struct FakeDevice {
  std::optional<std::string> instanceId;
  bool present = false;
  bool removalFails = false;
};

class FakeDeviceSetup final : public DeviceSetup {
 public:
  void SetDevices(std::vector<FakeDevice> devices);
  void FailDeviceSet(bool fail);
  std::vector<std::string> Removed() const;

  std::optional<std::vector<DeviceInfo>> NetworkAdapterDevices(
      std::string_view enumerator) override;
  bool IsDevicePresent(std::string_view instanceId) override;
  bool RemoveDevice(std::string_view instanceId) override;

  // How many times the device set was asked for, and for which enumerator last.
  int SetRequests() const;
  std::string LastEnumerator() const;

 private:
  mutable std::mutex mutex_;
  std::vector<FakeDevice> devices_;
  bool failSet_ = false;
  std::vector<std::string> removed_;
  int setRequests_ = 0;
  std::string lastEnumerator_;
};

}  // namespace vx::platform
