#include "platform/ip_helper/linux_tunnel_adapters.h"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "bounded_input/bounded_file.h"
#include "bounded_input/bounded_json.h"
#include "platform/console/console_log.h"

namespace vx::platform {
namespace {

using Json = nlohmann::ordered_json;

// Far more than the few adapters a host brings up; a larger table is damaged.
constexpr std::uintmax_t kMaxTunnelAdapterTableBytes = 1u << 20;

bool Runs(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::filesystem::path TunnelAdapterTable(const std::filesystem::path& dataHome) {
  return dataHome / kEmulationFolder / "tunnel-adapters.json";
}

std::vector<EmulatedTunnelAdapter> LiveTunnelAdapters(const std::filesystem::path& table) {
  const BoundedFile read = readBoundedFile(table, kMaxTunnelAdapterTableBytes);
  if (read.status == BoundedFile::Status::missing) return {};
  const Json parsed = read.status == BoundedFile::Status::read
                          ? decodeBoundedJson<Json>(read.bytes).value_or(Json())
                          : Json();
  if (!parsed.is_object() || !parsed.contains("adapters") || !parsed["adapters"].is_array()) {
    ConsoleLine("[ip_helper]", "tunnel adapter table " + table.string() + " unreadable; taken as empty");
    return {};
  }
  std::vector<EmulatedTunnelAdapter> live;
  for (const Json& entry : parsed["adapters"]) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("owner_pid") || !entry["owner_pid"].is_number_integer()) {
      continue;
    }
    EmulatedTunnelAdapter adapter{entry["name"].get<std::string>(), {},
                                  entry["owner_pid"].get<long>()};
    if (!Runs(adapter.ownerPid)) continue;
    if (entry.contains("dns_servers") && entry["dns_servers"].is_array()) {
      for (const Json& server : entry["dns_servers"]) {
        if (server.is_string()) adapter.dnsServers.push_back(server.get<std::string>());
      }
    }
    live.push_back(std::move(adapter));
  }
  return live;
}

void RecordTunnelAdapters(const std::filesystem::path& table,
                          const std::vector<EmulatedTunnelAdapter>& adapters) {
  Json entries = Json::array();
  for (const EmulatedTunnelAdapter& adapter : adapters) {
    entries.push_back(
        {{"name", adapter.name}, {"dns_servers", adapter.dnsServers}, {"owner_pid", adapter.ownerPid}});
  }
  std::error_code ignored;
  std::filesystem::create_directories(table.parent_path(), ignored);
  const std::filesystem::path partial = table.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << Json{{"adapters", entries}}.dump() << '\n';
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  std::filesystem::rename(partial, table);
}

}  // namespace vx::platform
