/*
 * Emulates the Windows device list with a JSON table on disk. Each call takes the mutex and loads
 * the table afresh, so nothing is cached between calls and edits to the file show at once. Listing
 * filters by enumerator, the presence check also looks for a network interface, and removal writes
 * the shortened table back. Only the listing passes on why a table could not be loaded; the other
 * two just answer false.
 */
#include "platform/setup_api/linux_device_setup.h"

#include <unistd.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "bounded_input/bounded_json.h"
#include "platform/console/console_log.h"
#include "platform/files/linux_file_system.h"

namespace vx::platform {
namespace {

using Json = nlohmann::ordered_json;

// SetupDiGetDeviceInstanceIdW is given 512 characters, the terminating NUL included.
constexpr std::size_t kInstanceIdCapacity = 511;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can
    // be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Empty when the table exists but cannot be read or parsed (`why` then says which); an absent
// table is an empty one.
std::optional<Json> LoadTable(const std::filesystem::path& file, std::string* why = nullptr) {
  auto fail = [&](const std::string& reason) -> std::optional<Json> {
    if (why) *why = "device table " + file.string() + " " + reason;
    return std::nullopt;
  };
  LinuxFileSystem files;
  const auto kind = files.Query(file);
  if (kind == PathKind::Missing) return Json{{"devices", Json::array()}};
  if (!kind) return fail("cannot be looked at");
  auto text = files.ReadRegularFile(file, 16u << 20);
  if (!text) return fail("cannot be read");
  std::optional<Json> decoded = decodeBoundedJson<Json>(*text);
  if (!decoded) {
    ConsoleLine("[setup_api]",
                "device table " + file.string() + " unreadable: no JSON, or nested too deep");
    return fail("unreadable: no JSON, or nested too deep");
  }
  try {
    Json table = std::move(*decoded);
    // at() throws when the top level is no object or lacks "devices"; the catch below turns that
    // into a failure with its reason.
    if (!table.at("devices").is_array()) return fail("has no device list");
    return table;
  } catch (const std::exception& e) {
    ConsoleLine("[setup_api]", "device table " + file.string() + " unreadable: " + e.what());
    return fail(std::string("unreadable: ") + e.what());
  }
}

std::string Field(const Json& device, const char* name) {
  auto it = device.find(name);
  // A missing member and one that is not a string both come back as empty text, so callers need no
  // separate type check.
  return it != device.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

LinuxDeviceSetup::LinuxDeviceSetup(std::filesystem::path deviceTable,
                                   std::filesystem::path netClassFolder)
    : deviceTable_(std::move(deviceTable)), netClassFolder_(std::move(netClassFolder)) {}

DeviceList LinuxDeviceSetup::NetworkAdapterDevices(std::string_view enumerator) {
  std::lock_guard lock(mutex_);
  DeviceList list;
  auto table = LoadTable(deviceTable_, &list.failure);
  if (!table) return list;
  std::vector<DeviceInfo>& devices = list.devices;
  for (const auto& device : table->at("devices")) {
    const std::string id = Field(device, "instance_id");
    // The size test comes first so that the index stays in range. For enumerator "SWD",
    // "SWD\Wintun\{GUID}" has its backslash at index 3 and passes, while "SWDX\..." is skipped.
    if (id.size() <= enumerator.size() || id[enumerator.size()] != '\\' ||
        !EqualsIgnoringCase(std::string_view(id).substr(0, enumerator.size()), enumerator)) {
      continue;
    }
    // An id of 512 or more characters stays in the list but without its text, as when Windows
    // cannot fit it into the buffer.
    devices.push_back(
        DeviceInfo{id.size() <= kInstanceIdCapacity ? std::optional(id) : std::nullopt});
  }
  return list;
}

bool LinuxDeviceSetup::IsDevicePresent(std::string_view instanceId) {
  std::lock_guard lock(mutex_);
  auto table = LoadTable(deviceTable_);
  if (!table) return false;
  for (const auto& device : table->at("devices")) {
    if (!EqualsIgnoringCase(Field(device, "instance_id"), instanceId)) continue;
    const std::string interface = Field(device, "interface");
    // The first entry with this id decides. A name with a slash is refused before the join, since
    // an absolute one would replace netClassFolder_ altogether. A failed query counts as missing.
    return !interface.empty() && interface.find('/') == std::string::npos &&
           LinuxFileSystem().Query(netClassFolder_ / interface).value_or(PathKind::Missing) !=
               PathKind::Missing;
  }
  return false;
}

bool LinuxDeviceSetup::RemoveDevice(std::string_view instanceId) {
  std::lock_guard lock(mutex_);
  auto table = LoadTable(deviceTable_);
  if (!table) return false;
  Json& devices = table->at("devices");
  const auto before = devices.size();
  for (auto it = devices.begin(); it != devices.end();) {
    // erase returns the iterator after the removed entry, so duplicates of the id all go in one
    // pass.
    it = EqualsIgnoringCase(Field(*it, "instance_id"), instanceId) ? devices.erase(it) : it + 1;
  }
  // Nothing matched: report failure and leave the file unwritten.
  if (devices.size() == before) return false;
  LinuxFileSystem files;
  std::filesystem::path temporary = deviceTable_;
  // Appended to the file name itself, so the temporary lies beside the table; the process id keeps
  // two processes from sharing one.
  temporary += ".tmp-" + std::to_string(::getpid());
  return ReplaceFileAtomically(files, deviceTable_, temporary, table->dump(2)) ==
         ReplaceStatus::Replaced;
}

}  // namespace vx::platform
