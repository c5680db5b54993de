/*
 * Builds the set of probe targets from the build's endpoint macros and, in a sandbox build,
 * refuses any that is not loopback. defaults() checks its own result, but code that changes a
 * field afterwards has to call checked() again.
 */
#include "app/connection/probes/probe_endpoints.h"

#include <stdexcept>

#include <QHostAddress>

#include "veltrix/endpoints.h"

namespace vx {

bool isLoopbackHost(const std::string& host) {
    // The name needs its own test because QHostAddress parses only IP literals and looks nothing
    // up. Other names, and an empty host, give a null address and count as not loopback.
    if (host == "localhost") {
        return true;
    }
    const QHostAddress address(QString::fromStdString(host));
    return !address.isNull() && address.isLoopback();
}

ProbeEndpoints ProbeEndpoints::defaults() {
    ProbeEndpoints endpoints{
        .firstEcho = QUrl(QStringLiteral(VX_ROUTE_ECHO_FIRST)),
        .secondEcho = QUrl(QStringLiteral(VX_ROUTE_ECHO_SECOND)),
        .livenessOrigin = QUrl(QStringLiteral(VX_API_MAIN_ADDRESS)),
        .tunnelResolver = {VX_TUNNEL_DNS_RESOLVER, VX_TUNNEL_DNS_PORT},
        .fallbackResolver = {VX_PUBLIC_DNS_RESOLVER, VX_PUBLIC_DNS_PORT},
        .namesHost = QUrl(QStringLiteral(VX_API_MAIN_ADDRESS)).host().toStdString(),
        .ipv6Target = {VX_IPV6_PROBE_TARGET, VX_IPV6_PROBE_PORT},
    };
    endpoints.checked();
    return endpoints;
}

const ProbeEndpoints& ProbeEndpoints::checked() const {
#if VX_ENDPOINT_SET_IS_SANDBOX
    const auto require = [](const std::string& host, const char* what) {
        if (!isLoopbackHost(host)) {
            throw std::logic_error(std::string("sandbox build refuses the non-loopback ") + what + " " + host);
        }
    };
    require(firstEcho.host().toStdString(), "route-echo server");
    require(secondEcho.host().toStdString(), "route-echo server");
    require(livenessOrigin.host().toStdString(), "liveness origin");
    require(tunnelResolver.host, "resolver");
    require(fallbackResolver.host, "resolver");
    require(ipv6Target.host, "IPv6 target");
#endif
    // Other builds come straight here without a test. The reference is to this object, so it must
    // not outlive it.
    return *this;
}

}  // namespace vx
