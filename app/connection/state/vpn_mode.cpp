/*
 * Keeps the text forms of each mode in one table, read by position from mode to text and searched
 * by token from text to mode.
 */
#include "app/connection/state/vpn_mode.h"

#include <array>

namespace vx {
namespace {

struct ModeRow {
    VpnMode mode;
    std::string_view name;
    std::string_view token;
    std::string_view fetchParam;
};

// In declaration order: the text lookup takes the first match.
constexpr std::array<ModeRow, 4> kModes{{
    {VpnMode::off, "off", "off", "off"},
    {VpnMode::auto_, "auto", "auto", "vorn"},
    {VpnMode::gamingFirst, "gamingFirst", "gaming", "gaming"},
    {VpnMode::vorn, "vorn", "vorn", "vorn"},
}};

// Indexes by enum value, so the rows must match the enum's order.
const ModeRow& rowOf(VpnMode mode) { return kModes[static_cast<std::size_t>(mode)]; }

}  // namespace

std::string_view token(VpnMode mode) { return rowOf(mode).token; }

std::string_view subscriptionFetchParam(VpnMode mode) { return rowOf(mode).fetchParam; }

VpnMode platformVpnMode(VpnMode mode) { return mode == VpnMode::off ? VpnMode::off : VpnMode::gamingFirst; }

// Compares tokens only: "gaming" gives gamingFirst, while the name "gamingFirst" gives off. "vorn"
// gives vorn, although auto_ has the same fetch parameter.
VpnMode vpnModeFromToken(std::optional<std::string_view> text) {
    if (text) {
        for (const ModeRow& row : kModes) {
            if (row.token == *text) {
                return row.mode;
            }
        }
    }
    return VpnMode::off;
}

std::string toString(VpnMode mode) { return "VpnMode." + std::string(rowOf(mode).name); }

}  // namespace vx
