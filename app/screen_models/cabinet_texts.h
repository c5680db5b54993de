#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/time/iso_time.h"
#include "app/screen_models/device_description.h"

namespace vx {

enum class CabinetTier { full, smart, none };

// What the cabinet shows of the account's subscription.
struct CabinetStatus {
    CabinetTier tier = CabinetTier::none;
    std::optional<std::string> note;  // an access state that is not a plain answer
    std::optional<std::chrono::system_clock::time_point> expiresAt;
    bool isTrial = false;
};

enum class Accent { green, cyan, grey, red, yellow };

struct CabinetHeader {
    Accent accent = Accent::grey;
    bool signedOutIcon = false;
    std::string statusLine;
    std::optional<std::string> tierLine;     // the tier in words, or the red "no subscription"
    bool tierLineRed = false;
    std::optional<std::string> daysLine;
    std::optional<std::string> messengerLine;  // none while the status loads
    bool messengerLinked = false;
    bool connectButton = false;
};

struct CabinetCard {
    Accent accent = Accent::grey;
    std::string icon;  // a Material icon name
    std::string title;
    std::optional<std::string> expiryLine;
};

struct CapabilityRow {
    std::string title;
    bool available = false;
    std::string accessibleName;
};

namespace cabinet_texts {

// "осталось 3 дня", "осталось меньше 1 дня"; none without an expiry or once it has passed.
std::optional<std::string> daysRemaining(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                         std::chrono::system_clock::time_point now);
// "Подписка активна до 05.03.2026" in local time, with the zone's offset at the expiry (not at
// `now`: a daylight-saving change may lie between); none without an expiry and for a past one.
std::optional<std::string> activeUntil(std::optional<std::chrono::system_clock::time_point> expiresAt,
                                       std::chrono::system_clock::time_point now, const ZoneOffset& zone);

CabinetHeader header(bool linked, bool firstLoad, const std::optional<CabinetStatus>& status,
                     std::chrono::system_clock::time_point now);
CabinetCard card(bool linked, const std::optional<CabinetStatus>& status, std::chrono::system_clock::time_point now,
                 const ZoneOffset& zone);
std::vector<CapabilityRow> capabilities(bool linked, const std::optional<CabinetStatus>& status);

// The diagnostics sheet's device line: the system and the processor, as this computer reports them.
std::string diagnosticsDeviceLine(const DeviceDescription& device);

}  // namespace cabinet_texts
}  // namespace vx
