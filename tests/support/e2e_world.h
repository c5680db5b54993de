#pragma once
// A host that starts the real stand-in core (fake-core, staged as "sing-box.exe" beside a
// stand-in "wintun.dll") as a child process, behind the real channels. The other services are
// the fakes of HostWorld.

#include <filesystem>
#include <string>

#include "platform/process/linux_process_launcher.h"
#include "tests/support/channel_world.h"
#include "tests/support/host_world.h"
#include "tools/fake-core/sha256_hex.h"

namespace vx::test {

inline const std::filesystem::path kStage = VX_STAGE_DIR;

struct CoreWorld : HostWorld {
  explicit CoreWorld(host::HostOptions hostOptions = {}) : core(realPlatform, hostOptions) {
    shellFolders.module = kStage / "VXVPN";
  }

  // Runs the given steps once the configuration is read (see tools/fake-core/scenario.h).
  static std::string Configuration(const std::string& steps) {
    return R"({"log":{"level":"info"},"fake_core":{"steps":)" + steps + "}}";
  }
  // A scenario the core reads before its input (it may then leave its input unread).
  void ScenarioFile(const std::string& scenario) {
    WriteAll(DataFolder() / "fake-core-scenario.json", scenario);
  }

  platform::LinuxProcessLauncher realProcesses;
  host::HostPlatform realPlatform{files,   dataProtection, registry,     adapters,
                                  devices, resolverCache,  shellFolders, processInfo,
                                  clock,   realProcesses,  changes,      environment,
                                  dnsRuleLock};
  host::CoreHost core;
  ChannelWorld app{core};
};

}  // namespace vx::test
