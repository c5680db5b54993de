#pragma once
// The system's interfaces from getifaddrs, in the order it lists them, each under its interface
// name as its friendly name. Linux keeps no DNS servers per interface (name servers are global,
// in the resolver configuration), so no adapter reports any. The buffer size an answer needs is
// estimated from the sizes of the Windows records it would fill.

#include "platform/ip_helper/adapter_addresses.h"

namespace vx::platform {

class LinuxAdapterAddresses final : public AdapterAddresses {
 public:
  AdapterQuery GetAdaptersAddresses(std::size_t bufferSize) override;
};

}  // namespace vx::platform
