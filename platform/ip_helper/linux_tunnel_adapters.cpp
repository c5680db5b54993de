/*
 * Keeps the table of emulated tunnel adapters in a JSON file shared between processes.
 * RecordTunnelAdapters writes the complete list, each adapter with the process id of its owner,
 * and LiveTunnelAdapters reads it back, keeping the adapters whose owner still runs. Entries of
 * ended processes are filtered out on reading but stay in the file until the next write.
 */
#include "platform/ip_helper/linux_tunnel_adapters.h"

#include <signal.h>

#include <cerrno>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "bounded_input/bounded_file.h"
#include "bounded_input/bounded_json.h"
#include "platform/console/console_log.h"
#include "platform/files/linux_file_system.h"

namespace vx::platform {
namespace {

using Json = nlohmann::ordered_json;

// Far more than the few adapters a host brings up; a larger table is damaged.
constexpr std::uintmax_t kMaxTunnelAdapterTableBytes = 1u << 20;

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it exists but
// belongs to another user. The pid must be positive because kill takes 0 and negative values as
// process groups.
bool Runs(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::filesystem::path TunnelAdapterTable(const std::filesystem::path& dataHome) {
  return dataHome / kEmulationFolder / "tunnel-adapters.json";
}

std::vector<EmulatedTunnelAdapter> LiveTunnelAdapters(const std::filesystem::path& table) {
  const BoundedFile read = readBoundedFile(table, kMaxTunnelAdapterTableBytes);
  // A missing table counts as empty without a console line, unlike the failures below.
  if (read.status == BoundedFile::Status::missing) return {};
  // A failed read and malformed JSON both become a null value, so the single shape check below
  // catches them along with a wrong layout.
  const Json parsed = read.status == BoundedFile::Status::read
                          ? decodeBoundedJson<Json>(read.bytes).value_or(Json())
                          : Json();
  if (!parsed.is_object() || !parsed.contains("adapters") || !parsed["adapters"].is_array()) {
    // Once the bytes were read, the reason is "no adapter list", whether the JSON was malformed or
    // lacked the array.
    const std::string why = read.status == BoundedFile::Status::read       ? "no adapter list"
                            : read.status == BoundedFile::Status::tooLarge ? "too large"
                                                                           : read.why;
    ConsoleLine("[ip_helper]", "tunnel adapter table " + table.string() + " unreadable (" + why +
                                   "); taken as empty");
    return {};
  }
  std::vector<EmulatedTunnelAdapter> live;
  for (const Json& entry : parsed["adapters"]) {
    // Types are checked first because get throws on a mismatch. One bad entry is skipped without
    // losing the others.
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() ||
        !entry.contains("owner_pid") || !entry["owner_pid"].is_number_integer()) {
      continue;
    }
    EmulatedTunnelAdapter adapter{entry["name"].get<std::string>(), {},
                                  entry["owner_pid"].get<long>()};
    if (!Runs(adapter.ownerPid)) continue;
    if (entry.contains("dns_servers") && entry["dns_servers"].is_array()) {
      for (const Json& server : entry["dns_servers"]) {
        // An entry that is not a string is dropped; whether the text is an address is left to the
        // reader of the list.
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
  // The error can be ignored: if the folder is still missing, the write below fails and reports
  // it.
  std::filesystem::create_directories(table.parent_path(), ignored);
  // Made anew under its own name, whatever lay there: a FIFO left in its place would hold an open
  // for writing until something read it.
  std::filesystem::path partial = table;
  // Appends to the file name itself, giving "tunnel-adapters.json.partial" in the same folder as
  // the table.
  partial += ".partial";
  LinuxFileSystem files;
  std::error_code cause;
  if (ReplaceFileAtomically(files, table, partial, Json{{"adapters", entries}}.dump() + "\n", &cause) !=
      ReplaceStatus::Replaced) {
    throw std::runtime_error("cannot write " + table.string() + ": " + cause.message());
  }
}

}  // namespace vx::platform
