/*
 * Passes each call on to the Win32 registry functions, with UTF-8 paths and names converted to
 * wide strings and error codes mapped back to RegistryStatus. Reading, enumerating and setting
 * values open the key for the length of one call through a scoped handle; creation and deletion
 * work from the root handle. No handle or cached data outlives a call, so changes by other
 * programs show up at the next one.
 */
#include "platform/registry/windows_registry.h"

#include <windows.h>

#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

// These are predefined handles, which need no opening or closing.
HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::LocalMachine:
      return HKEY_LOCAL_MACHINE;
    case RegistryRoot::CurrentUser:
      return HKEY_CURRENT_USER;
    case RegistryRoot::ClassesRoot:
      return HKEY_CLASSES_ROOT;
  }
  return HKEY_CURRENT_USER;
}

// Codes without a case of their own, such as a sharing or memory failure, end up as StorageFailed.
RegistryStatus StatusOf(LSTATUS status) {
  switch (status) {
    case ERROR_SUCCESS:
      return RegistryStatus::Ok;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return RegistryStatus::NotFound;
    case ERROR_ACCESS_DENIED:
      return RegistryStatus::AccessDenied;
    case ERROR_CHILD_MUST_BE_VOLATILE:
      return RegistryStatus::ChildMustBeVolatile;
    case ERROR_INVALID_PARAMETER:
    case ERROR_BADKEY:
    case ERROR_INVALID_NAME:
      return RegistryStatus::InvalidName;
    default:
      return RegistryStatus::StorageFailed;
  }
}

// An empty path would open the root itself; the host never addresses one.
bool UsablePath(std::string_view path) { return !path.empty() && path.front() != '\\'; }

// Owns a key handle for one scope and closes it only if the open succeeded. Callers must test
// status() before they use get(), which is null after a rejected path. Copying is deleted because
// two owners would close the same handle twice.
class OpenKey {
 public:
  OpenKey(RegistryRoot root, std::string_view path, REGSAM access) {
    // The temporary wide string lives until the end of the full expression, so its pointer stays
    // valid throughout the call.
    status_ = UsablePath(path) ? ::RegOpenKeyExW(RootKey(root), Utf8ToWide(path).c_str(), 0,
                                                 access | KEY_WOW64_64KEY, &key_)
                               : ERROR_INVALID_PARAMETER;
  }
  ~OpenKey() {
    if (status_ == ERROR_SUCCESS) ::RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;

  LSTATUS status() const { return status_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  LSTATUS status_;
};

}  // namespace

RegistryStatus WindowsRegistry::CreateKey(RegistryRoot root, std::string_view path,
                                          KeyVolatility volatility) {
  if (!UsablePath(path)) return RegistryStatus::InvalidName;
  HKEY key = nullptr;
  const DWORD options =
      volatility == KeyVolatility::Volatile ? REG_OPTION_VOLATILE : REG_OPTION_NON_VOLATILE;
  const LSTATUS status =
      ::RegCreateKeyExW(RootKey(root), Utf8ToWide(path).c_str(), 0, nullptr, options,
                        KEY_READ | KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  // The handle only shows that the key exists; later calls open their own.
  if (status == ERROR_SUCCESS) ::RegCloseKey(key);
  return StatusOf(status);
}

std::optional<std::vector<std::string>> WindowsRegistry::SubkeyNames(RegistryRoot root,
                                                                     std::string_view path) {
  OpenKey key(root, path, KEY_ENUMERATE_SUB_KEYS);
  if (key.status() != ERROR_SUCCESS) return std::nullopt;
  std::vector<std::string> names;
  // Key names are at most 255 characters.
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // Goes in as the buffer's capacity with the NUL and comes back as the name's length without
    // it, so it must be set anew in each round.
    DWORD length = 256;
    const LSTATUS status =
        ::RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    // A failure midway discards the names gathered so far, so a caller never takes a partial list
    // for a full one.
    if (status != ERROR_SUCCESS) return std::nullopt;
    names.push_back(WideToUtf8(std::wstring_view(name, length)));
  }
  return names;
}

std::optional<RegistryValue> WindowsRegistry::GetValue(RegistryRoot root, std::string_view path,
                                                       std::string_view name) {
  OpenKey key(root, path, KEY_QUERY_VALUE);
  if (key.status() != ERROR_SUCCESS) return std::nullopt;
  const std::wstring valueName = Utf8ToWide(name);
  // The value may change between the two calls; ask again while it grows.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer given, this call reports just the size in bytes.
    if (::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    RegistryValue value;
    value.data.resize(size);
    const LSTATUS status = ::RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type,
                                              value.data.data(), &size);
    // The value outgrew the buffer, say from 10 bytes to 24 between the calls, so its size is
    // asked for again; after four such rounds the method gives up with nullopt.
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::nullopt;
    // The value may also have shrunk, so only the bytes really delivered are kept.
    value.data.resize(size);
    // The enum has a fixed 32-bit base, so a type without an enumerator keeps its number.
    value.type = static_cast<RegistryValueType>(type);
    return value;
  }
  return std::nullopt;
}

RegistryStatus WindowsRegistry::SetValue(RegistryRoot root, std::string_view path,
                                         std::string_view name, const RegistryValue& value) {
  // Opens and never creates, so a missing key yields NotFound.
  OpenKey key(root, path, KEY_SET_VALUE);
  if (key.status() != ERROR_SUCCESS) return StatusOf(key.status());
  // The data goes out byte for byte with its size; string terminators must already be in it, as
  // StringValue puts them.
  return StatusOf(::RegSetValueExW(key.get(), Utf8ToWide(name).c_str(), 0,
                                   static_cast<DWORD>(value.type), value.data.data(),
                                   static_cast<DWORD>(value.data.size())));
}

RegistryStatus WindowsRegistry::DeleteKey(RegistryRoot root, std::string_view path) {
  if (!UsablePath(path)) return RegistryStatus::InvalidName;
  // The Ex form is needed because it accepts the view flag; the view must match the one CreateKey
  // used, or a 32-bit process could address a different key.
  return StatusOf(
      ::RegDeleteKeyExW(RootKey(root), Utf8ToWide(path).c_str(), KEY_WOW64_64KEY, 0));
}

}  // namespace vx::platform
