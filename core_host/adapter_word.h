#pragma once

#include <string_view>

namespace vx::host {

// The name the core gives its first tunnel interface ("Veltrix-" and a number for further ones).
inline constexpr std::string_view kAdapterWord = "Veltrix";

}  // namespace vx::host
