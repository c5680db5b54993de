#pragma once
// The issued Full VPN configuration turned into the full-tunnel configuration of the core.
#include <optional>
#include <string>

#include "app/exceptions/vpn_exception_rules.h"
#include "app/tunnel_config/core_config_addresses.h"
#include "app/tunnel_config/full_vpn/fullvpn_adapter_exception.h"
#include "app/tunnel_config/full_vpn/fullvpn_runtime_config.h"
#include "app/tunnel_config/full_vpn/singbox_sanitizer.h"
#include "app/foundation/json/json_types.h"

namespace vx {

// What a build reads besides its arguments; the defaults are what the product runs with.
struct FullVpnBuildSettings {
    bool multiplexEnabled = true;
    std::string debugFullVpnMuxProtocol = "h2mux";
    int multiplexMaxConnections = 1;
    std::optional<int> tunMtuOverride;
    std::optional<std::string> remoteDnsAddressOverride;
    std::optional<std::string> directDnsAddressOverride;
    CoreConfigAddresses addresses;
};

class FullVpnConfigAdapter {
public:
    explicit FullVpnConfigAdapter(SingboxSanitizer sanitizer, FullVpnBuildSettings settings = {});

    // `gameOutbound` is the issued "vx-hy2-pool" outbound or null. Throws FullVpnAdapterException
    // for a refused body or a built configuration that fails its checks; never changes an argument.
    FullVpnRuntimeConfig buildFullTunnelWithVornPriority(const Json& body, const Json& gameOutbound,
                                                         const std::optional<VpnExceptionRules>& rules) const;

private:
    SingboxSanitizer _sanitizer;
    FullVpnBuildSettings _settings;
};

}  // namespace vx
