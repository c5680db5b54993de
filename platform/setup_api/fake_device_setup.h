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
  // From now on, after `goodRequests` more that succeed, every request for the device set fails
  // with `reason`; an empty reason ends the failures.
  void FailDeviceSet(std::string reason, int goodRequests = 0);
  std::vector<std::string> Removed() const;

  DeviceList NetworkAdapterDevices(std::string_view enumerator) override;
  bool IsDevicePresent(std::string_view instanceId) override;
  bool RemoveDevice(std::string_view instanceId) override;

  // How many times the device set was asked for, and for which enumerator last.
  int SetRequests() const;
  std::string LastEnumerator() const;

 private:
  mutable std::mutex mutex_;
  std::vector<FakeDevice> devices_;
  std::string failReason_;
  int failFrom_ = 0;
  std::vector<std::string> removed_;
  int setRequests_ = 0;
  std::string lastEnumerator_;
};

}  // namespace vx::platform
