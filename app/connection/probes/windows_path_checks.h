#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/connection/probes/path_checks.h"
#include "app/connection/probes/probe_endpoints.h"

namespace vx {

// The path checks over the system's own sockets: a DNS question for the API host to the tunnel's
// resolver and to the public one at once (either must answer with an address), and a TCP connect
// to a public IPv6 address that must fail.
class WindowsPathChecks final : public PathChecks {
public:
    static constexpr Duration kIpv6Limit = std::chrono::milliseconds(1500);

    WindowsPathChecks(std::shared_ptr<Clock> clock, ProbeEndpoints endpoints);

    QCoro::Task<PathCheckResult> check(Duration budget) override;

    QCoro::Task<PathCheckResult> namesAnswer(Duration budget);
    QCoro::Task<std::optional<std::string>> ipv6Refused(Duration limit);

private:
    std::shared_ptr<Clock> _clock;
    ProbeEndpoints _endpoints;
};

// The DNS question (RFC 1035) for the A record of `host` with message id `id`.
std::vector<std::uint8_t> dnsQuery(std::uint16_t id, const std::string& host);

}  // namespace vx
