/*
 * Answers device queries from a list held in memory, so that callers can run without a real device
 * tree. SetDevices scripts the list, the overridden calls read or shrink it, and the accessors
 * report what was asked and removed. One mutex guards all of this state, and the accessors return
 * copies.
 */
#include "platform/setup_api/fake_device_setup.h"

#include <algorithm>

namespace vx::platform {

void FakeDeviceSetup::SetDevices(std::vector<FakeDevice> devices) {
  std::lock_guard lock(mutex_);
  devices_ = std::move(devices);
}

void FakeDeviceSetup::FailDeviceSet(std::string reason, int goodRequests) {
  std::lock_guard lock(mutex_);
  failReason_ = std::move(reason);
  // With 3 requests already made and goodRequests 2 this gives 6: requests 4 and 5 still succeed,
  // the sixth and later ones fail.
  failFrom_ = setRequests_ + goodRequests + 1;
}

std::vector<std::string> FakeDeviceSetup::Removed() const {
  std::lock_guard lock(mutex_);
  return removed_;
}

int FakeDeviceSetup::SetRequests() const {
  std::lock_guard lock(mutex_);
  return setRequests_;
}

std::string FakeDeviceSetup::LastEnumerator() const {
  std::lock_guard lock(mutex_);
  return lastEnumerator_;
}

DeviceList FakeDeviceSetup::NetworkAdapterDevices(std::string_view enumerator) {
  std::lock_guard lock(mutex_);
  ++setRequests_;
  lastEnumerator_ = std::string(enumerator);
  if (!failReason_.empty() && setRequests_ >= failFrom_) return {{}, failReason_};
  DeviceList list;
  for (const auto& device : devices_) list.devices.push_back(DeviceInfo{device.instanceId});
  return list;
}

bool FakeDeviceSetup::IsDevicePresent(std::string_view instanceId) {
  std::lock_guard lock(mutex_);
  // An entry without an instance id equals no text, so it is never found present.
  return std::any_of(devices_.begin(), devices_.end(),
                     [&](const FakeDevice& d) { return d.instanceId == instanceId && d.present; });
}

bool FakeDeviceSetup::RemoveDevice(std::string_view instanceId) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(devices_.begin(), devices_.end(),
                         [&](const FakeDevice& d) { return d.instanceId == instanceId; });
  // A scripted refusal leaves the device in the list and unrecorded in removed_.
  if (it == devices_.end() || it->removalFails) return false;
  removed_.emplace_back(instanceId);
  devices_.erase(it);
  return true;
}

}  // namespace vx::platform
