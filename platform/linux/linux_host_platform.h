#pragma once
// The real platform services of a Linux machine, owned together, for the program to build its
// host from. The emulated Windows stores live under the user's data home (sealing keys, the
// persistent registry hive, the Wintun device table, the stand-in core's tunnel adapters) and the
// user's runtime folder (the volatile registry hive, which must not survive a restart, and the
// DNS rule's lock beside it).

#include <filesystem>
#include <memory>
#include <optional>

#include "core_host/host_platform.h"
#include "platform/change_notify/linux_change_notifier.h"
#include "platform/clock/linux_clock.h"
#include "platform/dns_cache/linux_resolver_cache.h"
#include "platform/dpapi/linux_data_protection.h"
#include "platform/environment/linux_environment.h"
#include "platform/files/linux_file_system.h"
#include "platform/ip_helper/linux_adapter_addresses.h"
#include "platform/ip_helper/linux_tunnel_adapters.h"
#include "platform/machine_lock/linux_machine_lock.h"
#include "platform/process/linux_process_launcher.h"
#include "platform/process_info/linux_process_info.h"
#include "platform/registry/linux_registry.h"
#include "platform/setup_api/linux_device_setup.h"
#include "platform/shell_folders/linux_shell_folders.h"

namespace vx::host {

using platform::kEmulationFolder;

class LinuxHostPlatform {
 public:
  // Throws std::runtime_error when the user's data home cannot be found.
  explicit LinuxHostPlatform(
      platform::EnvironmentLookup environment = platform::ProcessEnvironment);
  LinuxHostPlatform(const LinuxHostPlatform&) = delete;
  LinuxHostPlatform& operator=(const LinuxHostPlatform&) = delete;

  HostPlatform& platform() { return platform_; }
  const platform::LinuxRegistryFiles& registryFiles() const { return registryFiles_; }
  // See LinuxRegistry::WaitForOtherPrograms.
  void waitForRegistryLocks(bool wait) { registry_.WaitForOtherPrograms(wait); }

 private:
  platform::LinuxShellFolders shellFolders_;
  std::filesystem::path emulation_;
  platform::LinuxRegistryFiles registryFiles_;
  platform::LinuxFileSystem files_;
  // Before the services that wait on it.
  platform::LinuxClock clock_;
  platform::LinuxDataProtection dataProtection_;
  platform::LinuxRegistry registry_;
  platform::LinuxAdapterAddresses adapters_;
  platform::LinuxDeviceSetup devices_;
  platform::LinuxResolverCache resolverCache_;
  platform::LinuxProcessInfo processInfo_;
  platform::LinuxProcessLauncher processes_;
  platform::LinuxChangeNotifier changes_;
  platform::LinuxEnvironment environment_;
  platform::LinuxMachineLock dnsRuleLock_;
  HostPlatform platform_;
};

}  // namespace vx::host
