#pragma once
// The Windows registry as the host uses it: keys addressed by a backslash path under a root,
// names compared without regard to letter case, typed values, volatile keys that do not survive
// a restart of the machine, and no deletion of a key that still has subkeys.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_value.h"

namespace vx::platform {

// HKEY_CLASSES_ROOT is a view: a key is the user's "Software\Classes" one when that exists,
// else the machine's "SOFTWARE\Classes" one (subkeys of the two are not merged).
enum class RegistryRoot { LocalMachine, CurrentUser, ClassesRoot };

enum class KeyVolatility { Persistent, Volatile };

enum class RegistryStatus {
  Ok,
  NotFound,             // ERROR_FILE_NOT_FOUND
  AccessDenied,         // ERROR_ACCESS_DENIED: e.g. deleting a key that has subkeys
  ChildMustBeVolatile,  // ERROR_CHILD_MUST_BE_VOLATILE
  InvalidName,          // ERROR_INVALID_PARAMETER / ERROR_BADKEY
  StorageFailed,        // the hive could not be read or written
};

// The system's reason in words, for a log line: "access denied (subkeys, or no right)".
std::string_view RegistryStatusText(RegistryStatus status);

class Registry {
 public:
  virtual ~Registry() = default;

  // RegCreateKeyExW: opens the key, or creates it and its missing parents with the given
  // volatility. An existing key keeps the volatility it has.
  virtual RegistryStatus CreateKey(RegistryRoot root, std::string_view path,
                                   KeyVolatility volatility) = 0;
  // The names of the key's subkeys in enumeration order; empty when the key does not open.
  virtual std::optional<std::vector<std::string>> SubkeyNames(RegistryRoot root,
                                                              std::string_view path) = 0;
  virtual std::optional<RegistryValue> GetValue(RegistryRoot root, std::string_view path,
                                                std::string_view name) = 0;
  virtual RegistryStatus SetValue(RegistryRoot root, std::string_view path, std::string_view name,
                                  const RegistryValue& value) = 0;
  // RegDeleteKeyW: only a key without subkeys.
  virtual RegistryStatus DeleteKey(RegistryRoot root, std::string_view path) = 0;
};

}  // namespace vx::platform
