#pragma once
// One host on the Win32 services, behind the real channels, starting the real stand-in core
// ("sing-box.exe" of the stage) as a Windows child process. The data folder lives in a fresh
// temporary folder; the adapters, devices, clock and the rest are scripted.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core_host/core_host.h"
#include "platform/change_notify/fake_change_notifier.h"
#include "platform/clock/fake_clock.h"
#include "platform/dns_cache/windows_resolver_cache.h"
#include "platform/dpapi/windows_data_protection.h"
#include "platform/environment/fake_environment.h"
#include "platform/files/windows_file_system.h"
#include "platform/ip_helper/fake_adapter_addresses.h"
#include "platform/machine_lock/windows_machine_lock.h"
#include "platform/process/windows_process_launcher.h"
#include "platform/process_info/fake_process_info.h"
#include "platform/registry/windows_registry.h"
#include "platform/setup_api/fake_device_setup.h"
#include "platform/shell_folders/fake_shell_folders.h"
#include "platform/win32api/private_security.h"
#include "tests/support/channel_world.h"
#include "tests/support/temp_folder.h"
#include "tools/fake-core/sha256_hex.h"

namespace vx::test {

inline const std::filesystem::path kWindowsStage = VX_STAGE_DIR;

struct Win32CoreWorld {
  explicit Win32CoreWorld(host::HostOptions hostOptions = host::HostOptions{"1.1.1.1"})
      : core(platform, hostOptions) {
    std::filesystem::create_directory(temp / "local");
  }

  std::filesystem::path DataFolder() const { return temp / "local" / "Veltrix"; }
  static std::string Configuration(const std::string& steps) {
    return R"({"log":{"level":"info"},"fake_core":{"steps":)" + steps + "}}";
  }

  TempFolder temp;
  // The owners Wine cannot keep (there every file is the user's): the system's answer unless set.
  platform::OwnerLookup ownerOf;
  platform::WindowsFileSystem files{[this](void* object) {
    return ownerOf ? ownerOf(object) : platform::OwnerSidText(object);
  }};
  platform::WindowsDataProtection dataProtection;
  platform::WindowsRegistry registry;
  platform::FakeAdapterAddresses adapters;
  platform::FakeDeviceSetup devices;
  platform::WindowsResolverCache resolverCache;
  platform::FakeShellFolders shellFolders{ShellFoldersIn(temp)};
  platform::FakeProcessInfo processInfo{4242};
  platform::FakeClock clock;
  platform::WindowsProcessLauncher processes;
  platform::FakeChangeNotifier changes;
  platform::FakeEnvironment environment;
  // Named for this test program, so that test programs running at once do not share it.
  platform::WindowsMachineLock dnsRuleLock{L"SOFTWARE\\Veltrix\\DnsRuleClaims.test." +
                                           std::to_wstring(::GetCurrentProcessId())};
  host::HostPlatform platform{files,        dataProtection, registry,    adapters,
                              devices,      resolverCache,  shellFolders, processInfo,
                              clock,        processes,      changes,      environment,
                              dnsRuleLock};
  host::CoreHost core;
  ChannelWorld app{core};

 private:
  static platform::FakeShellFolders ShellFoldersIn(const TempFolder& folder) {
    platform::FakeShellFolders folders;
    folders.localAppData = folder / "local";
    folders.temp = folder / "tmp";
    folders.module = kWindowsStage / "VXVPN.exe";
    return folders;
  }
};

// The lines of a log file, without their CR LF.
inline std::vector<std::string> WindowsLogLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(file));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace vx::test
