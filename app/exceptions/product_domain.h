#pragma once
#include <string_view>

namespace vx {

// The registrable domain of the product's backend: backend traffic under it always stays in the
// tunnel, and CDN edge hosts must lie directly under it.
inline constexpr std::string_view kProductDomain = "veltrix.app";

}  // namespace vx
