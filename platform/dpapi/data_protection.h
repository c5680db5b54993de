#pragma once
// DPAPI in user scope (CryptProtectData, CryptUnprotectData): a blob only the same user can open.

#include <optional>
#include <string>
#include <string_view>

namespace vx::platform {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // The sealed blob; empty when sealing failed.
  virtual std::optional<std::string> Protect(std::string_view plaintext,
                                             std::string_view description) = 0;
  // The plaintext; empty when the blob is another user's, damaged or cut short.
  virtual std::optional<std::string> Unprotect(std::string_view blob) = 0;
};

// Overwrites a buffer that held a secret before it is released.
void SecureZero(std::string& bytes);

}  // namespace vx::platform
