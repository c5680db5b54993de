#pragma once
// The method channel "veltrix.secure/preferences": the application's whole settings document,
// kept by the host in one protected file. No detail of a storage failure reaches the application.

#include <array>
#include <cstddef>
#include <string_view>

namespace vx::contract::preferences {

inline constexpr std::string_view kChannel = "veltrix.secure/preferences";

inline constexpr std::string_view kRead = "read";    // -> the stored text, or null when none
inline constexpr std::string_view kWrite = "write";  // text -> nothing

inline constexpr std::array<std::string_view, 2> kMethods = {kRead, kWrite};

// Every storage failure (unreadable, damaged or too large a document).
inline constexpr std::string_view kSecureStorage = "secure_storage";
inline constexpr std::string_view kStorageUnavailableMessage =
    "Windows protected settings unavailable";
// kBadPayload (channel_errors.h) with this message: a "write" without a text.
inline constexpr std::string_view kDocumentExpectedMessage = "Expected settings document";

// The largest document, in bytes of its text, that "write" stores.
inline constexpr std::size_t kMaxDocumentBytes = 4194304;

}  // namespace vx::contract::preferences
