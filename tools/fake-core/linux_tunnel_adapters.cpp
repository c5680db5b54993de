#include <unistd.h>

#include "platform/ip_helper/linux_tunnel_adapters.h"
#include "tunnel_adapters.h"

namespace fake_core {

void BringUp(const std::vector<TunnelAdapter>& adapters, const std::filesystem::path& dataFolder) {
  if (adapters.empty()) return;
  std::vector<vx::platform::EmulatedTunnelAdapter> recorded;
  for (const TunnelAdapter& adapter : adapters) {
    recorded.push_back({adapter.name, adapter.dnsServers, static_cast<long>(::getpid())});
  }
  // The data folder is "Veltrix" in the user's data home, beside the emulation.
  vx::platform::RecordTunnelAdapters(vx::platform::TunnelAdapterTable(dataFolder.parent_path()),
                                     recorded);
}

}  // namespace fake_core
