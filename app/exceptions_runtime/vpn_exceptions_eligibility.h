#pragma once
// The backend's verdict on whether an account may keep sites and programs outside the tunnel.
#include <chrono>
#include <optional>
#include <string>

#include "app/foundation/json/json_types.h"

namespace vx {

struct VpnExceptionsEligibility {
    std::string account;
    bool enabled = false;
    // The master switch's default when the settings are first initialised.
    bool defaultsOn = false;
    std::optional<std::chrono::system_clock::time_point> at;

    // {"account", "enabled", "defaults": "on"|"off", "at"} ("at" only when set).
    Json toJson() const;
    std::string encode() const;
    // None for none, empty or unreadable text; never throws.
    static std::optional<VpnExceptionsEligibility> decode(const std::optional<std::string>& text);

    // The feature is open to `chatId`: enabled, a usable chat id, and this record's account.
    bool allows(const std::optional<std::string>& chatId) const;

    friend bool operator==(const VpnExceptionsEligibility&, const VpnExceptionsEligibility&) = default;
};

// The client-features answer for `account`, fetched at `now`; none when it gives no verdict.
std::optional<VpnExceptionsEligibility> parseClientFeatures(const Json& body, const std::string& account,
                                                            std::chrono::system_clock::time_point now);

}  // namespace vx
