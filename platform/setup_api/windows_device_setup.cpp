/*
 * Lists, checks and removes network adapter devices through SetupAPI and the configuration
 * manager. The class holds no state: each call converts its text to UTF-16 and asks the system
 * anew. Listing and removal each work on a device information set that DeviceSet frees on every
 * return path, while the presence check needs no set.
 */
#include "platform/setup_api/windows_device_setup.h"

#include <windows.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include "platform/win32api/system_message.h"
#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

constexpr DWORD kInstanceIdCharacters = 512;

// Sole owner of a device information set; copying is deleted because two owners would destroy the
// same set twice.
class DeviceSet {
 public:
  explicit DeviceSet(HDEVINFO set) : set_(set) {}
  ~DeviceSet() {
    if (valid()) ::SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;

  // SetupAPI reports a failed set as INVALID_HANDLE_VALUE, not null, so a null test would miss it.
  bool valid() const { return set_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

}  // namespace

DeviceList WindowsDeviceSetup::NetworkAdapterDevices(std::string_view enumerator) {
  const std::wstring name = Utf8ToWide(enumerator);
  DeviceList list;
  // Without DIGCF_PRESENT: devices that are not present are in the set too.
  DeviceSet set(::SetupDiGetClassDevsW(&GUID_DEVCLASS_NET, name.c_str(), nullptr, 0));
  if (!set.valid()) {
    list.failure = "SetupDiGetClassDevsW " + std::string(enumerator) + ": " +
                   SystemMessage(::GetLastError());
    return list;
  }
  std::vector<DeviceInfo>& devices = list.devices;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    // SetupAPI rejects the structure unless its size is filled in before the call.
    device.cbSize = sizeof device;
    if (!::SetupDiEnumDeviceInfo(set.get(), index, &device)) {
      const DWORD error = ::GetLastError();
      // Running out of items is the normal end. With any other error the devices found so far are
      // returned together with the failure text.
      if (error != ERROR_NO_MORE_ITEMS) {
        list.failure =
            "SetupDiEnumDeviceInfo at index " + std::to_string(index) + ": " + SystemMessage(error);
      }
      break;
    }
    wchar_t id[kInstanceIdCharacters];
    DeviceInfo info;
    // When the id cannot be read the device is still listed, with an empty instanceId, so it is
    // not silently lost.
    if (::SetupDiGetDeviceInstanceIdW(set.get(), &device, id, kInstanceIdCharacters, nullptr)) {
      info.instanceId = WideToUtf8(id);
    }
    devices.push_back(std::move(info));
  }
  return list;
}

bool WindowsDeviceSetup::IsDevicePresent(std::string_view instanceId) {
  std::wstring id = Utf8ToWide(instanceId);
  DEVINST node = 0;
  // The normal lookup finds only devices currently in the device tree, so one that is installed
  // but absent gives false. The call takes a non-const pointer, hence the mutable string.
  return ::CM_Locate_DevNodeW(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS;
}

bool WindowsDeviceSetup::RemoveDevice(std::string_view instanceId) {
  const std::wstring id = Utf8ToWide(instanceId);
  // Starts as an empty set; opening the device by its id then adds just that one, so the removal
  // below concerns no other.
  DeviceSet set(::SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_NET, nullptr));
  if (!set.valid()) return false;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  if (!::SetupDiOpenDeviceInfoW(set.get(), id.c_str(), nullptr, 0, &device)) return false;
  SP_REMOVEDEVICE_PARAMS remove{};
  remove.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
  remove.ClassInstallHeader.InstallFunction = DIF_REMOVE;
  remove.Scope = DI_REMOVEDEVICE_GLOBAL;
  remove.HwProfile = 0;
  // The parameters must be attached to the device before the installer runs; && keeps that order
  // and skips the removal if attaching fails.
  return ::SetupDiSetClassInstallParamsW(set.get(), &device, &remove.ClassInstallHeader,
                                         sizeof remove) &&
         ::SetupDiCallClassInstaller(DIF_REMOVE, set.get(), &device);
}

}  // namespace vx::platform
