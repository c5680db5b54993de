/*
 * Maps a status to a fixed phrase; the returned view points at a string literal, so it stays valid
 * for the life of the program.
 */
#include "platform/registry/registry.h"

namespace vx::platform {

std::string_view RegistryStatusText(RegistryStatus status) {
  switch (status) {
    case RegistryStatus::Ok:
      return "done";
    case RegistryStatus::NotFound:
      return "not found";
    case RegistryStatus::AccessDenied:
      return "access denied (subkeys, or no right)";
    case RegistryStatus::ChildMustBeVolatile:
      return "a volatile key's subkey must be volatile";
    case RegistryStatus::InvalidName:
      return "invalid name";
    case RegistryStatus::StorageFailed:
      return "the registry could not be read or written";
  }
  // Reached only when the argument holds a number that matches no enumerator.
  return "unknown status";
}

}  // namespace vx::platform
