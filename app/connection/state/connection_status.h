#pragma once

#include <string>
#include <string_view>

namespace vx {

// What the screens show about the tunnel. Never stored.
enum class ConnectionStatus { disconnected, connecting, connected, reconnecting, error };

// The value's name alone ("connected"), as diagnostic lines print it.
std::string_view statusName(ConnectionStatus status);
// "ConnectionStatus." + the value's name.
std::string toString(ConnectionStatus status);

}  // namespace vx
