#pragma once
// One host on a test machine: real files, sealing and registry emulation under a temporary
// folder; scripted adapters, devices, clock, resolver cache, processes, change notifications and
// environment.

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core_host/core_host.h"
#include "platform/change_notify/fake_change_notifier.h"
#include "platform/clock/fake_clock.h"
#include "platform/dns_cache/fake_resolver_cache.h"
#include "platform/dpapi/linux_data_protection.h"
#include "platform/environment/fake_environment.h"
#include "platform/files/fake_file_system.h"
#include "platform/files/linux_file_system.h"
#include "platform/ip_helper/fake_adapter_addresses.h"
#include "platform/machine_lock/linux_machine_lock.h"
#include "platform/process/fake_process_launcher.h"
#include "platform/process_info/fake_process_info.h"
#include "platform/registry/linux_registry.h"
#include "platform/setup_api/fake_device_setup.h"
#include "platform/shell_folders/fake_shell_folders.h"
#include "tests/support/temp_folder.h"

namespace vx::test {

struct HostWorld {
  HostWorld() {
    shellFolders.localAppData = temp / "local";
    shellFolders.temp = temp / "tmp";
  }

  host::HostPlatform PlatformWith(platform::Registry& otherRegistry) {
    return PlatformWith(otherRegistry, dnsRuleLock);
  }
  // The platform of a host in another logon session of the same machine.
  host::HostPlatform PlatformWith(platform::Registry& otherRegistry,
                                  platform::MachineLock& otherLock) {
    return {files,         dataProtection, otherRegistry, adapters, devices,
            resolverCache, shellFolders,   processInfo,   clock,    processes,
            changes,       environment,    otherLock};
  }

  std::filesystem::path DataFolder() const { return temp / "local" / "Veltrix"; }
  // A folder held as a start holds the data folder; empty when it cannot be.
  std::shared_ptr<platform::HeldFolder> Held(const std::filesystem::path& folder) {
    return files.HoldPrivateDirectory(folder).folder;
  }
  std::shared_ptr<platform::HeldFolder> HeldDataFolder() { return Held(DataFolder()); }

  TempFolder temp;
  platform::LinuxFileSystem realFiles;
  platform::FakeFileSystem files{realFiles};
  platform::LinuxDataProtection dataProtection{temp / "keys"};
  platform::LinuxRegistryFiles registryFiles{temp / "hive" / "registry.json",
                                             temp / "run" / "volatile.json"};
  platform::LinuxRegistry registry{registryFiles};
  platform::FakeAdapterAddresses adapters;
  platform::FakeDeviceSetup devices;
  platform::FakeResolverCache resolverCache;
  platform::FakeShellFolders shellFolders;
  platform::FakeProcessInfo processInfo{4242};
  platform::FakeClock clock;
  platform::FakeProcessLauncher processes;
  platform::FakeChangeNotifier changes;
  platform::FakeEnvironment environment;
  // Beside the volatile hive, as the program has it: a second host over the same hive takes a
  // lock object of its own over the same file.
  std::filesystem::path DnsRuleLockFile() const { return temp / "run" / "dns-rule.lock"; }
  platform::LinuxMachineLock dnsRuleLock{DnsRuleLockFile()};
  host::HostPlatform platform{PlatformWith(registry)};
  host::CoreHost host{platform, host::HostOptions{"1.1.1.1"}};
};

// The lines of a log file, without their CR LF.
inline std::vector<std::string> LogLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(file));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// A tagged line's message after its stamp and tag, or "" when the line is not of that tag.
inline std::vector<std::string> MessagesOf(const std::vector<std::string>& lines,
                                           const std::string& tag) {
  static const std::regex kTagged(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] (\S+) (.*)$)");
  std::vector<std::string> messages;
  for (const auto& line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, kTagged) && match[1] == tag) messages.push_back(match[2]);
  }
  return messages;
}

}  // namespace vx::test
