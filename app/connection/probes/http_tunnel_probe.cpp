/*
 * Tests whether anything answers over HTTP, whatever the answer says. The path is fixed once in
 * the constructor, and each verify() sends a new nonce and turns the outcome, errors included,
 * into a result with a reason.
 */
#include "app/connection/probes/http_tunnel_probe.h"

#include "app/connection/probes/probe_http.h"
#include "app/connection/probes/secure_random.h"
#include "app/foundation/async/outcome.h"
#include "app/http/http_client.h"

namespace vx {
namespace {

constexpr std::size_t kNonceBytes = 16;

QUrl livenessUrl(QUrl origin) {
    // Replaces any path the origin had and keeps its scheme, host and port.
    origin.setPath(QStringLiteral("/api/net/probe"));
    return origin;
}

}  // namespace

HttpTunnelProbe::HttpTunnelProbe(std::shared_ptr<HttpEnvironment> http, QUrl origin)
    : _client(probeHttpClient(std::move(http), "Veltrix/probe (liveness)")), _url(livenessUrl(std::move(origin))) {}

QCoro::Task<TunnelProbeResult> HttpTunnelProbe::verify(Duration budget) {
    const std::shared_ptr<HttpClient> client = _client;
    const std::string nonce = secureHexNonce(kNonceBytes);
    Outcome<HttpResponse> answer = co_await settle(probeGet(client, _url, nonce, budget));
    if (answer.failed()) {
        try {
            std::rethrow_exception(answer.error());
        } catch (const HttpException& failure) {
            // An exception that carries a response still proves that a server answered, so it
            // passes; only failures without one count as transport failures.
            if (failure.response()) {
                co_return TunnelProbeResult{.passed = true, .reason = "http_response"};
            }
            co_return TunnelProbeResult{.reason = "transport_" + std::string(httpFailureKindName(failure.kind()))};
        } catch (...) {
            co_return TunnelProbeResult{.reason = "transport_error"};
        }
    }
    const HttpResponse response = answer.take();
    // A status of 500 passes as "http_500". The nonce in the body sets only the echo flag and does
    // not affect the pass.
    co_return TunnelProbeResult{.passed = true,
                                .reason = "http_" + std::to_string(response.statusCode),
                                .echo = response.body.find(nonce) != std::string::npos};
}

}  // namespace vx
