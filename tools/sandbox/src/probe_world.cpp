/*
 * Builds a bundle of two route-echo servers and two DNS responders, either on fixed 127.x
 * addresses or on the configured endpoint constants. The bundle owns all four through unique
 * pointers.
 */
#include "sandbox/probe_world.h"

#include <cstdlib>
#include <string>

#include "veltrix/endpoints.h"

namespace vx::sandbox {
namespace {

std::string hostOf(const std::string& url) {
    const auto start = url.find("//") + 2;
    return url.substr(start, url.rfind(':') - start);
}

// atoi stops at the first non-digit, so "8080/" gives 8080.
int portOf(const std::string& url) { return std::atoi(url.substr(url.rfind(':') + 1).c_str()); }

} // namespace

ProbeWorld ProbeWorld::ephemeral() {
    ProbeWorld world;
    world.firstEcho = std::make_unique<RouteEchoServer>("127.0.0.1");
    world.secondEcho = std::make_unique<RouteEchoServer>("127.0.0.2");
    world.tunnelResolver = std::make_unique<DnsResponder>("127.0.0.1");
    world.fallbackResolver = std::make_unique<DnsResponder>("127.0.0.53");
    return world;
}

ProbeWorld ProbeWorld::onSandboxEndpoints() {
    ProbeWorld world;
    world.firstEcho = std::make_unique<RouteEchoServer>(hostOf(VX_ROUTE_ECHO_FIRST), portOf(VX_ROUTE_ECHO_FIRST));
    world.secondEcho = std::make_unique<RouteEchoServer>(hostOf(VX_ROUTE_ECHO_SECOND), portOf(VX_ROUTE_ECHO_SECOND));
    world.tunnelResolver = std::make_unique<DnsResponder>(VX_TUNNEL_DNS_RESOLVER, VX_TUNNEL_DNS_PORT);
    world.fallbackResolver = std::make_unique<DnsResponder>(VX_PUBLIC_DNS_RESOLVER, VX_PUBLIC_DNS_PORT);
    return world;
}

} // namespace vx::sandbox
