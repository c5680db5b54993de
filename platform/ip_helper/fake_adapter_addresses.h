#pragma once
// Test double: a scripted adapter list. Each call takes the next scripted answer (or succeeds
// with the list when none is left) and records the buffer size it was given.

#include <deque>
#include <map>
#include <mutex>

#include "platform/ip_helper/adapter_addresses.h"

namespace vx::platform {

class FakeAdapterAddresses final : public AdapterAddresses {
 public:
  void SetAdapters(std::vector<NetworkAdapter> adapters);
  // The next call answers BufferOverflow asking for `requiredSize`, unless the buffer it gets is
  // at least that large.
  void NeedBuffer(std::size_t requiredSize);
  void FailNextCall();
  // The row GetIfEntry2 answers for the interface; an interface without one cannot be read.
  void SetInterfaceRow(std::uint64_t luid, InterfaceRow row);
  std::vector<std::size_t> BufferSizes() const;

  // Gateways are listed only when asked for, as the system does.
  AdapterQuery GetAdaptersAddresses(std::size_t bufferSize, AdapterQueryFlags flags) override;
  std::optional<InterfaceRow> GetIfEntry2(std::uint64_t luid) override;

 private:
  mutable std::mutex mutex_;
  std::vector<NetworkAdapter> adapters_;
  std::deque<AdapterQuery> scripted_;
  std::size_t requiredSize_ = 0;
  std::vector<std::size_t> bufferSizes_;
  std::map<std::uint64_t, InterfaceRow> rows_;
};

}  // namespace vx::platform
