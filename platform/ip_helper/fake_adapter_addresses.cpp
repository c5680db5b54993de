/*
 * Answers adapter queries from values its caller sets, with one mutex guarding all the state. A
 * query takes a scripted result first, then checks the buffer size, then returns the stored
 * adapters.
 */
#include "platform/ip_helper/fake_adapter_addresses.h"

namespace vx::platform {

void FakeAdapterAddresses::SetAdapters(std::vector<NetworkAdapter> adapters) {
  std::lock_guard lock(mutex_);
  adapters_ = std::move(adapters);
}

void FakeAdapterAddresses::NeedBuffer(std::size_t requiredSize) {
  std::lock_guard lock(mutex_);
  requiredSize_ = requiredSize;
}

// Failures queue up: two calls make the next two queries fail.
void FakeAdapterAddresses::FailNextCall() {
  std::lock_guard lock(mutex_);
  scripted_.push_back({AdapterQueryStatus::Failed, 0, {}});
}

std::vector<std::size_t> FakeAdapterAddresses::BufferSizes() const {
  std::lock_guard lock(mutex_);
  return bufferSizes_;
}

void FakeAdapterAddresses::SetInterfaceRow(std::uint64_t luid, InterfaceRow row) {
  std::lock_guard lock(mutex_);
  rows_[luid] = row;
}

std::optional<InterfaceRow> FakeAdapterAddresses::GetIfEntry2(std::uint64_t luid) {
  std::lock_guard lock(mutex_);
  auto it = rows_.find(luid);
  if (it == rows_.end()) return std::nullopt;
  return it->second;
}

AdapterQuery FakeAdapterAddresses::GetAdaptersAddresses(std::size_t bufferSize,
                                                        AdapterQueryFlags flags) {
  std::lock_guard lock(mutex_);
  // Recorded before the outcome is known, so failed and overflowing calls count too.
  bufferSizes_.push_back(bufferSize);
  if (!scripted_.empty()) {
    AdapterQuery next = scripted_.front();
    scripted_.pop_front();
    return next;
  }
  // With 20000 needed, a call with 15000 overflows and reports 20000; a retry with exactly 20000
  // succeeds.
  if (bufferSize < requiredSize_) return {AdapterQueryStatus::BufferOverflow, requiredSize_, {}};
  AdapterQuery query{AdapterQueryStatus::Success, 0, adapters_};
  // Clears the query's own copy; the stored adapters keep their gateways.
  if (flags != AdapterQueryFlags::IncludeGateways) {
    for (auto& adapter : query.adapters) adapter.gatewayAddresses.clear();
  }
  return query;
}

}  // namespace vx::platform
