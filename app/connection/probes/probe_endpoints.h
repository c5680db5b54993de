#pragma once

#include <cstdint>
#include <string>

#include <QUrl>

namespace vx {

struct ProbeTarget {
    std::string host;  // an IP literal
    std::uint16_t port = 0;
};

// Every address the probes and path checks reach. The defaults come from the build's endpoint
// set; tests pass their own. In the sandbox set every target must be a loopback address:
// `checked()` throws for any other, so a test build can never send a packet outside the machine.
struct ProbeEndpoints {
    QUrl firstEcho;
    QUrl secondEcho;
    QUrl livenessOrigin;  // the API's HTTPS origin; the probe adds "/api/net/probe"
    ProbeTarget tunnelResolver;
    ProbeTarget fallbackResolver;
    std::string namesHost;
    ProbeTarget ipv6Target;

    static ProbeEndpoints defaults();
    const ProbeEndpoints& checked() const;
};

bool isLoopbackHost(const std::string& host);

}  // namespace vx
