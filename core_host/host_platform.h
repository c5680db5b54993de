#pragma once
// Every platform service the host reaches, handed in by whoever builds the host: the real
// services in the program, fakes in tests. Host code calls nothing else of the system.

#include "platform/change_notify/change_notifier.h"
#include "platform/clock/clock.h"
#include "platform/dns_cache/resolver_cache.h"
#include "platform/dpapi/data_protection.h"
#include "platform/environment/environment.h"
#include "platform/files/file_system.h"
#include "platform/ip_helper/adapter_addresses.h"
#include "platform/machine_lock/machine_lock.h"
#include "platform/process/process_launcher.h"
#include "platform/process_info/process_info.h"
#include "platform/registry/registry.h"
#include "platform/setup_api/device_setup.h"
#include "platform/shell_folders/shell_folders.h"

namespace vx::host {

struct HostPlatform {
  platform::FileSystem& files;
  platform::DataProtection& dataProtection;
  platform::Registry& registry;
  platform::AdapterAddresses& adapters;
  platform::DeviceSetup& devices;
  platform::ResolverCache& resolverCache;
  platform::ShellFolders& shellFolders;
  platform::ProcessInfo& processInfo;
  platform::Clock& clock;
  platform::ProcessLauncher& processes;
  platform::ChangeNotifier& changes;
  platform::Environment& environment;
  // Held by the host whose session may have the DNS rule installed; the rule is touched only
  // while it is held.
  platform::MachineLock& dnsRuleLock;
};

}  // namespace vx::host
