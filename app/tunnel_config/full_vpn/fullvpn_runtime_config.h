#pragma once
#include <optional>
#include <string>

#include "app/foundation/json/json.h"

namespace vx {

// A built full-tunnel configuration, as configuration building hands it to the connection side.
class FullVpnRuntimeConfig {
public:
    FullVpnRuntimeConfig(Json config, std::optional<std::string> nodeId);

    const Json& config() const { return _config; }
    const std::optional<std::string>& nodeId() const { return _nodeId; }

    // Names the configuration in logs; secrets do not change it, member order does.
    std::string fingerprint() const;
    std::optional<std::string> routeFinal() const;
    int inboundCount() const;
    int outboundCount() const;
    std::string toString() const;

    // The copy the fingerprint is taken over: credentials replaced by "<redacted>".
    static Json _redact(const Json& value);

private:
    Json _config;
    std::optional<std::string> _nodeId;
};

}  // namespace vx
