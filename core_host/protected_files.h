#pragma once
// Files sealed for the current user ("preferences.dpapi" and the core's two records). A file is
// exactly one protect call's blob; a write commits through a temporary file that is flushed and
// then moved over the target, so a reader, or a crash, leaves the old or the new document whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core_host/host_platform.h"

namespace vx::host {

inline constexpr std::size_t kMaxProtectedPlaintext = 4194304;
inline constexpr std::uint64_t kMaxProtectedFileSize = 8388608;

// Carries one of the fixed English texts; callers answer with their own errors.
class ProtectedFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file `name` of the held folder: nothing when no file exists. Never follows a link.
std::optional<std::string> ReadProtectedFile(const HostPlatform& platform,
                                             platform::HeldFolder& folder, std::string_view name);
// On failure the target is unchanged.
void WriteProtectedFile(const HostPlatform& platform, platform::HeldFolder& folder,
                        std::string_view name, std::string_view plaintext);

}  // namespace vx::host
