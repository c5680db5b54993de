#pragma once
#include <string>

namespace vx {

// The platform exception rules are built for; this client runs `windows`.
enum class VpnExceptionsPlatform { android, windows };

inline std::string toString(VpnExceptionsPlatform platform) {
    return platform == VpnExceptionsPlatform::android ? "VpnExceptionsPlatform.android" : "VpnExceptionsPlatform.windows";
}

}  // namespace vx
