#pragma once

#include <string_view>

#include "veltrix/endpoints.h"

// The pages the screens open in the browser.
namespace vx::screen_links {

inline constexpr std::string_view kPrivacyPage = "https://" VX_WEB_SITE_HOST "/privacy";
inline constexpr std::string_view kIpCheckPage = VX_IP_CHECK_PAGE;
// The game's page on its maker's official store, for a store pass that names none.
inline constexpr std::string_view kOfficialStorePage = "https://" VX_GAME_STORE_HOST "/";

// The product's support conversation in the messenger.
inline constexpr std::string_view kSupportChat = "https://" VX_MESSENGER_WEB_HOST "/" VX_MESSENGER_BOT "?start=support";

}  // namespace vx::screen_links
