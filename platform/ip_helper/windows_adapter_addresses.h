#pragma once
// GetAdaptersAddresses and GetIfEntry2 themselves; the records are copied out of the buffer.

#include "platform/ip_helper/adapter_addresses.h"

namespace vx::platform {

class WindowsAdapterAddresses final : public AdapterAddresses {
 public:
  AdapterQuery GetAdaptersAddresses(std::size_t bufferSize, AdapterQueryFlags flags) override;
  std::optional<InterfaceRow> GetIfEntry2(std::uint64_t luid) override;
};

}  // namespace vx::platform
