#pragma once
// Test double: a reversible, checksummed sealing that names its user, so a test can seal as one
// user and open as another, or make either call fail.

#include <atomic>

#include "platform/dpapi/data_protection.h"

namespace vx::platform {

class FakeDataProtection final : public DataProtection {
 public:
  std::atomic<char> user{'A'};
  std::atomic<bool> failProtect{false};
  std::atomic<bool> failUnprotect{false};

  std::optional<std::string> Protect(std::string_view plaintext,
                                     std::string_view description) override;
  std::optional<std::string> Unprotect(std::string_view blob) override;
};

}  // namespace vx::platform
