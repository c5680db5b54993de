#pragma once
// The real platform services of a Windows machine, owned together, for the program to build its
// host from. Unlike the Linux emulation nothing needs a folder of its own: the registry, DPAPI
// and the device tree are the system's.

#include "core_host/host_platform.h"
#include "platform/change_notify/windows_change_notifier.h"
#include "platform/clock/windows_clock.h"
#include "platform/dns_cache/windows_resolver_cache.h"
#include "platform/dpapi/windows_data_protection.h"
#include "platform/environment/windows_environment.h"
#include "platform/files/windows_file_system.h"
#include "platform/ip_helper/windows_adapter_addresses.h"
#include "platform/machine_lock/windows_machine_lock.h"
#include "platform/process/windows_process_launcher.h"
#include "platform/process_info/windows_process_info.h"
#include "platform/registry/windows_registry.h"
#include "platform/setup_api/windows_device_setup.h"
#include "platform/shell_folders/windows_shell_folders.h"

namespace vx::host {

class WindowsHostPlatform {
 public:
  WindowsHostPlatform();
  WindowsHostPlatform(const WindowsHostPlatform&) = delete;
  WindowsHostPlatform& operator=(const WindowsHostPlatform&) = delete;

  HostPlatform& platform() { return platform_; }

 private:
  platform::WindowsShellFolders shellFolders_;
  platform::WindowsFileSystem files_;
  platform::WindowsDataProtection dataProtection_;
  platform::WindowsRegistry registry_;
  platform::WindowsAdapterAddresses adapters_;
  platform::WindowsDeviceSetup devices_;
  platform::WindowsResolverCache resolverCache_;
  platform::WindowsProcessInfo processInfo_;
  platform::WindowsClock clock_;
  platform::WindowsProcessLauncher processes_;
  platform::WindowsChangeNotifier changes_;
  platform::WindowsEnvironment environment_;
  platform::WindowsMachineLock dnsRuleLock_;
  HostPlatform platform_;
};

}  // namespace vx::host
