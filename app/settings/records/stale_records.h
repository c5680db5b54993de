#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/time/clock.h"
#include "app/settings/settings_store.h"

namespace vx {

// The stored keys of issued Full VPN configurations (proven and candidate) and last good entries,
// of every location, that no longer count for `chatId`: another account's, too old, expired, or
// naming another location. A record that cannot be decoded is absent, not stale, and stays.
std::vector<std::string> staleRecordKeys(const std::shared_ptr<SettingsStore>& store,
                                         const std::shared_ptr<Clock>& clock, std::string_view chatId);

}  // namespace vx
