#pragma once
// The records a later launch sends to the running instance, shared by the implementations that
// carry them over a byte stream.

#include <cstdint>

namespace vx::platform {

// The link: its UTF-8 bytes followed by one NUL, like the Windows copy-data record.
inline constexpr std::uint32_t kHandOverLinkId = 1026;
// Restore the window and bring it to the front; no bytes.
inline constexpr std::uint32_t kBringToFrontId = 1;
inline constexpr unsigned char kRecordAccepted = 1;

}  // namespace vx::platform
