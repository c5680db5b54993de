#pragma once

#include <memory>

#include <QUrl>

#include "app/connection/probes/tunnel_probe.h"

namespace vx {

class HttpClient;
class HttpEnvironment;

// The API's liveness path through the tunnel: any HTTP answer passes; it never verifies an exit.
class HttpTunnelProbe final : public TunnelProbe {
public:
    HttpTunnelProbe(std::shared_ptr<HttpEnvironment> http, QUrl origin);

    QCoro::Task<TunnelProbeResult> verify(Duration budget) override;

private:
    std::shared_ptr<HttpClient> _client;
    QUrl _url;
};

}  // namespace vx
