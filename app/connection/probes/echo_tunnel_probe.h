#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QUrl>

#include "app/connection/probes/tunnel_probe.h"

namespace vx {

class HttpClient;
class HttpEnvironment;

// Asks one route-echo server which source it saw: passes when the server echoes the nonce and,
// with an expected exit, reports exactly that address.
class EchoTunnelProbe final : public TunnelProbe {
public:
    EchoTunnelProbe(std::shared_ptr<HttpEnvironment> http, std::optional<std::string> expectedExit, QUrl url);

    const std::optional<std::string>& expectedExit() const { return _expectedExit; }
    QCoro::Task<TunnelProbeResult> verify(Duration budget) override;

private:
    std::shared_ptr<HttpClient> _client;
    std::optional<std::string> _expectedExit;
    QUrl _url;
};

// Both route-echo servers at once: one server seeing a wrong exit condemns the route; otherwise
// a verified exit, then any pass, then the first server's answer.
class DualEchoTunnelProbe final : public TunnelProbe {
public:
    DualEchoTunnelProbe(std::shared_ptr<TunnelProbe> first, std::shared_ptr<TunnelProbe> second);

    QCoro::Task<TunnelProbeResult> verify(Duration budget) override;

private:
    std::shared_ptr<TunnelProbe> _first;
    std::shared_ptr<TunnelProbe> _second;
};

// Reads an echo body for `nonce`: the result an echo server's answer gives.
TunnelProbeResult judgeEchoBody(const std::string& body, const std::string& nonce,
                                const std::optional<std::string>& expectedExit);

}  // namespace vx
