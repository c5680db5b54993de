/*
 * Turns a ConnectionStatus into text by using its value as an array index, so the names must stay
 * in the enum's declaration order.
 */
#include "app/connection/state/connection_status.h"

#include <array>

namespace vx {

std::string_view statusName(ConnectionStatus status) {
    static constexpr std::array<std::string_view, 5> kNames{"disconnected", "connecting", "connected", "reconnecting",
                                                            "error"};
    return kNames[static_cast<std::size_t>(status)];
}

std::string toString(ConnectionStatus status) { return "ConnectionStatus." + std::string(statusName(status)); }

}  // namespace vx
