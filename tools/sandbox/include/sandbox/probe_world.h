#pragma once

#include <memory>

#include "sandbox/dns_responder.h"
#include "sandbox/route_echo_server.h"

namespace vx::sandbox {

// What the tunnel probes and path checks reach: two route-echo servers and two DNS responders.
// The IPv6 target is absent by default (a connect to it is refused, as through the tunnel).
struct ProbeWorld {
    std::unique_ptr<RouteEchoServer> firstEcho;
    std::unique_ptr<RouteEchoServer> secondEcho;
    std::unique_ptr<DnsResponder> tunnelResolver;
    std::unique_ptr<DnsResponder> fallbackResolver;

    // Ephemeral ports on 127.0.0.1 and 127.0.0.2 (127.0.0.53 for the public resolver), for tests.
    static ProbeWorld ephemeral();
    // The fixed ports of the sandbox endpoint set, for the run command.
    static ProbeWorld onSandboxEndpoints();
};

} // namespace vx::sandbox
