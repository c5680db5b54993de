#pragma once
// DPAPI itself, in user scope and without prompts (CRYPTPROTECT_UI_FORBIDDEN), no entropy.

#include "platform/dpapi/data_protection.h"

namespace vx::platform {

class WindowsDataProtection final : public DataProtection {
 public:
  std::optional<std::string> Protect(std::string_view plaintext,
                                     std::string_view description) override;
  std::optional<std::string> Unprotect(std::string_view blob) override;
};

}  // namespace vx::platform
