/*
 * Works out where the emulated stores live and builds the platform services on those paths. The
 * data home is required, while a missing runtime folder only leaves the volatile hive without a
 * path. The registry files are settled first, because the DNS rule's lock takes its folder from
 * them.
 */
#include "platform/linux/linux_host_platform.h"

#include <stdexcept>

namespace vx::host {
namespace {

std::filesystem::path EmulationFolder(platform::LinuxShellFolders& folders) {
  auto dataHome = folders.LocalAppDataFolder();
  if (!dataHome) throw std::runtime_error("no data home for the emulated Windows stores");
  return *dataHome / kEmulationFolder;
}

platform::LinuxRegistryFiles RegistryFiles(platform::LinuxShellFolders& folders,
                                           const std::filesystem::path& emulation) {
  platform::LinuxRegistryFiles files{emulation / "registry.json", std::nullopt};
  if (auto runtime = folders.TempFolder()) {
    files.volatileHive = *runtime / kEmulationFolder / "registry-volatile.json";
  }
  return files;
}

// The lock lives beside the hive that holds the rule.
std::filesystem::path DnsRuleLockFile(const platform::LinuxRegistryFiles& files) {
  // Without a runtime folder the lock falls back to dns-rule.lock beside registry.json.
  const std::filesystem::path& hive = files.volatileHive ? *files.volatileHive : files.persistentHive;
  return hive.parent_path() / "dns-rule.lock";
}

}  // namespace

// Members are built in the order the class declares them, so the paths exist before the services
// that use them, and platform_ must stay last.
LinuxHostPlatform::LinuxHostPlatform(platform::EnvironmentLookup environment)
    : shellFolders_(std::move(environment)),
      emulation_(EmulationFolder(shellFolders_)),
      registryFiles_(RegistryFiles(shellFolders_, emulation_)),
      dataProtection_(emulation_ / "dpapi"),
      registry_(registryFiles_, &clock_),
      adapters_("/sys/class/net", "/proc/net", platform::TunnelAdapterTable(emulation_.parent_path())),
      devices_(emulation_ / "wintun-devices.json"),
      dnsRuleLock_(DnsRuleLockFile(registryFiles_)),
      platform_{files_,        dataProtection_, registry_,    adapters_,
                devices_,      resolverCache_,  shellFolders_, processInfo_,
                clock_,        processes_,      changes_,      environment_,
                dnsRuleLock_} {}

}  // namespace vx::host
