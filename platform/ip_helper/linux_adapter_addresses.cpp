#include "platform/ip_helper/linux_adapter_addresses.h"

#include <ifaddrs.h>

#include <algorithm>

namespace vx::platform {
namespace {

// sizeof(IP_ADAPTER_ADDRESSES_LH) and of one unicast address record with its socket address on
// 64-bit Windows.
constexpr std::size_t kAdapterRecordSize = 448;
constexpr std::size_t kAddressRecordSize = 64 + 28;

}  // namespace

AdapterQuery LinuxAdapterAddresses::GetAdaptersAddresses(std::size_t bufferSize) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {AdapterQueryStatus::Failed, 0, {}};
  AdapterQuery query{AdapterQueryStatus::Success, 0, {}};
  std::size_t required = 0;
  for (ifaddrs* item = list; item; item = item->ifa_next) {
    if (!item->ifa_name) continue;
    const std::string name = item->ifa_name;
    auto known = std::find_if(query.adapters.begin(), query.adapters.end(),
                              [&](const NetworkAdapter& a) { return a.friendlyName == name; });
    if (known == query.adapters.end()) {
      query.adapters.push_back(NetworkAdapter{name, {}});
      // The friendly name and the adapter name, both as wide text with a NUL.
      required += kAdapterRecordSize + 2 * 2 * (name.size() + 1);
    }
    if (item->ifa_addr) required += kAddressRecordSize;
  }
  ::freeifaddrs(list);
  if (bufferSize < required) return {AdapterQueryStatus::BufferOverflow, required, {}};
  return query;
}

}  // namespace vx::platform
