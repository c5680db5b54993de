#pragma once

#include <optional>

#include "app/foundation/json/json_types.h"

namespace vx {

// The compatibility rewrites run before a subscription configuration is started. Each answers
// none when it changes nothing, otherwise a new top-level object with the changed parts replaced;
// the argument is never modified. A part of the wrong shape makes a rewrite change nothing.
std::optional<Json> stripDefaultInterface(const Json& config);
std::optional<Json> stripCrashProneOutbounds(const Json& config);
std::optional<Json> normaliseTunInbound(const Json& config, bool liteMode);
std::optional<Json> blockQuicForCompat(const Json& config);
std::optional<Json> forceTcpDefaultForCompat(const Json& config);
std::optional<Json> rewriteHyToAutoForLegacyArm(const Json& config);
std::optional<Json> pruneUnreachableOutbounds(const Json& config);
std::optional<Json> guardGamePool(const Json& config);

}  // namespace vx
