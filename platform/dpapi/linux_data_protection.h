#pragma once
// AES-256-GCM under a random 256-bit key of this user. The key lives in an owner-only file in an
// owner-only folder and is refused when its owner or mode is wrong. The blob names the format
// version and the description, and is bound to the user id through the associated data:
//   version(1) | nonce(12) | description length(2, big-endian) | description | ciphertext | tag(16)

#include <filesystem>

#include "platform/dpapi/data_protection.h"

namespace vx::platform {

class LinuxDataProtection final : public DataProtection {
 public:
  explicit LinuxDataProtection(std::filesystem::path keyFolder);

  std::optional<std::string> Protect(std::string_view plaintext,
                                     std::string_view description) override;
  std::optional<std::string> Unprotect(std::string_view blob) override;

  std::filesystem::path KeyFile() const;

 private:
  std::filesystem::path keyFolder_;
};

}  // namespace vx::platform
