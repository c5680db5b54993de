#pragma once
// Objects only the current user may reach: a DACL that grants this user full access and nobody
// else anything, protected from inherited entries.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

namespace vx::platform {

// The current user's SID in its text form ("S-1-5-21-..."); empty when the token cannot be read.
std::optional<std::wstring> CurrentUserSidText();

// Security attributes for a new object that only this user may open (not inheritable).
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity();
  ~OwnerOnlySecurity();
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // Null when the descriptor could not be built; callers then refuse rather than create an
  // object with the folder's inherited access.
  SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// The SID text of the object's owner (GetSecurityInfo on the handle); empty when it cannot be read.
std::optional<std::wstring> OwnerSidText(HANDLE object);
// True when the object's owner is this user's own SID, whatever the token's default owner (an
// elevated administrator's objects are owned by the Administrators group, which is not the user).
bool IsOwnedByUserItself(HANDLE object);
// True when the object's DACL is already the owner-only one RestrictToCurrentUser sets.
bool HasOwnerOnlyAccess(HANDLE object);
// Whether a folder may be made owner-only and kept as this user's: one just made, one the user
// owns, or one already owner-only (an elevated run made it, owned by the Administrators). Any
// other folder was handed to others, and taking it would hand it to this user.
bool MayMakePrivate(bool createdNow, bool ownedByUser, bool ownerOnlyAlready);
// Replaces the object's DACL by the owner-only one, on this object alone: entries already below a
// folder keep their own.
bool RestrictToCurrentUser(HANDLE object);

}  // namespace vx::platform
