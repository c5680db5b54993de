/*
 * Collects browser executables from the registry, first from the Start menu clients and then from
 * the user's http and https choices. ReadText fetches each open command and ExtractExecutablePath
 * cuts the program out of it; whatever yields no path is dropped without an error. Values over the
 * buffer limits below count as missing.
 */
#include "core_host/registered_browsers.h"

#include "platform/registry/registry_value.h"

namespace vx::host {
namespace {

using platform::RegistryRoot;

constexpr std::size_t kMaxSubkeys = 256;
// RegEnumKeyExW's name buffer, the terminating NUL included.
constexpr std::size_t kSubkeyNameCapacity = 256;
// RegGetValueW's buffer, the terminating NUL included.
constexpr std::size_t kValueBufferBytes = 4096;

constexpr std::string_view kStartMenuKeys[] = {
    "SOFTWARE\\Clients\\StartMenuInternet",
    "SOFTWARE\\WOW6432Node\\Clients\\StartMenuInternet",
};
constexpr std::string_view kUrlAssociations =
    "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\";
constexpr std::string_view kOpenCommand = "\\shell\\open\\command";

std::size_t Utf16Bytes(std::string_view text) {
  // Two bytes per UTF-16 unit and one more unit for the NUL: "ab" takes (2 + 1) * 2 = 6 bytes.
  return (platform::Utf8ToUtf16(text).size() + 1) * 2;
}

// A plain or expandable string (expanded), as RegGetValueW reads it into its buffer; empty when
// the value is missing, of another type, or does not fit.
std::string ReadText(const HostPlatform& platform, RegistryRoot root, const std::string& path,
                     std::string_view name) {
  auto value = platform.registry.GetValue(root, path, name);
  if (!value) return "";
  std::string text;
  if (value->type == platform::RegistryValueType::String) {
    if (value->data.size() > kValueBufferBytes) return "";
    text = platform::DecodeStringData(value->data);
  } else if (value->type == platform::RegistryValueType::ExpandString) {
    if (value->data.size() > kValueBufferBytes) return "";
    text = platform.environment.ExpandEnvironmentStrings(platform::DecodeStringData(value->data));
  } else {
    return "";
  }
  // Checked again because expanding variables can make the text longer than the stored data.
  return Utf16Bytes(text) > kValueBufferBytes ? "" : text;
}

void AddProgramOf(std::vector<std::string>& result, const std::string& command) {
  std::string path = ExtractExecutablePath(command);
  if (!path.empty()) result.push_back(std::move(path));
}

}  // namespace

std::string ExtractExecutablePath(std::string_view command) {
  if (command.empty()) return "";
  if (command.front() == '"') {
    const std::size_t close = command.find('"', 1);
    if (close == std::string_view::npos) return "";
    // In "C:\b.exe" -x the closing quote is at index 9, so the 8 characters from index 1 are
    // taken, without the quotes.
    return std::string(command.substr(1, close - 1));
  }
  if (command.size() < 4) return "";
  std::string lower(command);
  // Only ASCII letters change, so every byte keeps its place and an index found in the copy fits
  // the command.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::size_t exe = lower.find(".exe");
  if (exe == std::string::npos) return "";
  // For C:\a.exe %1 the match is at 4, so 8 characters are kept and the argument falls away.
  return std::string(command.substr(0, exe + 4));
}

std::vector<std::string> RegisteredBrowsers(const HostPlatform& platform) {
  std::vector<std::string> result;
  for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
    for (std::string_view key : kStartMenuKeys) {
      auto subkeys = platform.registry.SubkeyNames(root, key);
      if (!subkeys) continue;
      for (std::size_t index = 0; index < subkeys->size() && index < kMaxSubkeys; ++index) {
        const std::string& name = (*subkeys)[index];
        // A name of 255 units needs 512 bytes and fits; one of 256 needs 514 and ends this key's
        // list, with the names after it.
        if (Utf16Bytes(name) > kSubkeyNameCapacity * 2) break;  // the enumeration refuses it
        AddProgramOf(result,
                     ReadText(platform, root,
                              std::string(key) + "\\" + name + std::string(kOpenCommand), ""));
      }
    }
  }
  for (std::string_view scheme : {"http", "https"}) {
    // The user's choice holds only an identifier; the command itself is then looked up under
    // ClassesRoot.
    const std::string progId =
        ReadText(platform, RegistryRoot::CurrentUser,
                 std::string(kUrlAssociations) + std::string(scheme) + "\\UserChoice", "ProgId");
    if (progId.empty()) continue;
    AddProgramOf(result, ReadText(platform, RegistryRoot::ClassesRoot,
                                  progId + std::string(kOpenCommand), ""));
  }
  return result;
}

}  // namespace vx::host
