/*
 * Builds an access list for the current user alone, and compares it with or applies it to open
 * objects. The user's SID is read from the process token, turned into text and put into a
 * descriptor string, from which OwnerOnlySecurity gets its descriptor. The checks and
 * RestrictToCurrentUser build that descriptor anew on each call and borrow the list inside it. A
 * failed system call yields an empty optional, null or false.
 */
#include "platform/win32api/private_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <vector>

#include "platform/win32api/unique_handle.h"

namespace vx::platform {
namespace {

std::optional<std::vector<unsigned char>> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  UniqueHandle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), kind, nullptr, 0, &size);
  // The first call is expected to fail and only reports the size needed; zero means that not even
  // the size could be had.
  if (size == 0) return std::nullopt;
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) return std::nullopt;
  return buffer;
}

std::optional<std::wstring> SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return std::nullopt;
  std::wstring result(text);
  ::LocalFree(text);
  return result;
}

// Whether the object's DACL is already `wanted`, entry for entry, and protected.
bool HasProtectedDacl(HANDLE object, const ACL* wanted) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // An object with a null DACL is open to everyone, so it never counts as the same. Equal entries
  // without the protected flag fail too, since the parent's entries could still be inherited.
  bool same = dacl && ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
              (control & SE_DACL_PROTECTED) && dacl->AceCount == wanted->AceCount;
  for (DWORD i = 0; same && i < wanted->AceCount; ++i) {
    void* have = nullptr;
    void* want = nullptr;
    same = ::GetAce(dacl, i, &have) && ::GetAce(const_cast<ACL*>(wanted), i, &want);
    if (!same) break;
    const WORD size = static_cast<ACE_HEADER*>(want)->AceSize;
    // Sizes are compared first so that memcmp stays within both entries; the bytes cover type,
    // flags, access mask and SID. Order matters, as entries are compared index by index.
    same = static_cast<ACE_HEADER*>(have)->AceSize == size && std::memcmp(have, want, size) == 0;
  }
  ::LocalFree(descriptor);
  return same;
}

// The owner-only DACL, inside `security`'s descriptor; null when it cannot be had.
PACL OwnerOnlyDacl(const OwnerOnlySecurity& security) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!security.descriptor() ||
      !::GetSecurityDescriptorDacl(security.descriptor(), &present, &dacl, &defaulted) ||
      !present) {
    return nullptr;
  }
  return dacl;
}

}  // namespace

std::optional<std::wstring> CurrentUserSidText() {
  auto user = TokenInformation(TokenUser);
  if (!user) return std::nullopt;
  // The SID pointer leads into the user buffer, which must stay alive until the text is made.
  return SidText(reinterpret_cast<TOKEN_USER*>(user->data())->User.Sid);
}

OwnerOnlySecurity::OwnerOnlySecurity() {
  auto sid = CurrentUserSidText();
  if (!sid) return;
  // One protected list with one entry: allow, inherited by files and subfolders, full file access,
  // for this SID.
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
    // Null marks the failure for attributes(), and keeps the destructor from freeing anything.
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
  if (descriptor_) ::LocalFree(descriptor_);
}

std::optional<std::wstring> OwnerSidText(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The owner SID lies inside the descriptor, so it becomes text before the descriptor is freed.
  std::optional<std::wstring> text = owner ? SidText(owner) : std::nullopt;
  ::LocalFree(descriptor);
  return text;
}

bool IsOwnedByUserItself(HANDLE object) {
  const std::optional<std::wstring> owner = OwnerSidText(object);
  // The first test is needed: if both lookups failed, two empty optionals would compare equal and
  // give true.
  return owner && owner == CurrentUserSidText();
}

bool HasOwnerOnlyAccess(HANDLE object) {
  OwnerOnlySecurity security;
  const PACL dacl = OwnerOnlyDacl(security);
  // The list belongs to security's descriptor, so security has to outlive this comparison.
  return dacl && HasProtectedDacl(object, dacl);
}

bool MayMakePrivate(bool createdNow, bool ownedByUser, bool ownerOnlyAlready) {
  return createdNow || ownedByUser || ownerOnlyAlready;
}

bool RestrictToCurrentUser(HANDLE object) {
  OwnerOnlySecurity security;
  const PACL dacl = OwnerOnlyDacl(security);
  if (!dacl) return false;
  // An object that already has the wanted list is left untouched.
  if (HasProtectedDacl(object, dacl)) return true;
  // Set on this one object through the kernel: SetSecurityInfo would carry the inheritable entry
  // down to every existing entry below, and links planted there lead to files that are not ours.
  SECURITY_DESCRIPTOR absolute{};
  // The new descriptor only points at dacl and does not copy it, so security must live until the
  // call below. The protected flag is set apart from the list.
  if (!::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&absolute, TRUE, dacl, FALSE) ||
      !::SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return false;
  }
  return ::SetKernelObjectSecurity(object,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   &absolute) != FALSE;
}

}  // namespace vx::platform
