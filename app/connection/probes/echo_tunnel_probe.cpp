/*
 * Checks through echo servers that traffic leaves by the expected exit. Each request carries a
 * fresh nonce, and judgeEchoBody() reads the returned text for that nonce and for the source
 * address the server saw. Failures of the request become reasons, not exceptions, so the dual
 * probe can run two such checks side by side and rank their results.
 */
#include "app/connection/probes/echo_tunnel_probe.h"

#include <regex>

#include "app/connection/probes/probe_http.h"
#include "app/connection/probes/secure_random.h"
#include "app/foundation/async/outcome.h"
#include "app/http/http_client.h"

namespace vx {
namespace {

constexpr std::size_t kNonceBytes = 12;

// Takes the pointer by value so that the coroutine frame owns the probe until its verify() has
// finished, even if the dual probe is gone by then.
QCoro::Task<TunnelProbeResult> verifyHolding(std::shared_ptr<TunnelProbe> probe, Clock::Duration budget) {
    co_return co_await probe->verify(budget);
}

}  // namespace

TunnelProbeResult judgeEchoBody(const std::string& body, const std::string& nonce,
                                const std::optional<std::string>& expectedExit) {
    // The nonce comes first: a body without it may be an old or cached answer, so its source
    // address must not be judged at all.
    if (body.find("nonce=" + nonce) == std::string::npos) {
        return {.passed = false, .reason = "echo_stale"};
    }
    // Matches four groups of one to three digits without checking their range; the exact
    // comparison below decides. Being static, the pattern is compiled once.
    static const std::regex kSource(R"(src=((?:\d{1,3}\.){3}\d{1,3}))");
    std::optional<std::string> source;
    if (std::smatch match; std::regex_search(body, match, kSource)) {
        source = match[1].str();
    }
    // An absent source also differs from an expected one, so this branch covers both cases and the
    // reason tells them apart. Only a wrong exit is conclusive for the callers.
    if (expectedExit && source != expectedExit) {
        return {.passed = false, .reason = source ? "echo_wrong_exit" : "echo_no_source"};
    }
    // Without an expected exit the nonce alone is enough to pass, but exitVerified stays false.
    return {.passed = true,
            .reason = "echo_" + source.value_or("ok"),
            .echo = true,
            .exitVerified = expectedExit.has_value()};
}

EchoTunnelProbe::EchoTunnelProbe(std::shared_ptr<HttpEnvironment> http, std::optional<std::string> expectedExit,
                                 QUrl url)
    : _client(probeHttpClient(std::move(http), "Veltrix/probe (route-echo)")),
      _expectedExit(std::move(expectedExit)),
      _url(std::move(url)) {}

QCoro::Task<TunnelProbeResult> EchoTunnelProbe::verify(Duration budget) {
    const std::shared_ptr<HttpClient> client = _client;
    const std::optional<std::string> expectedExit = _expectedExit;
    const std::string nonce = secureHexNonce(kNonceBytes);
    Outcome<HttpResponse> answer = co_await settle(probeGet(client, _url, nonce, budget));
    if (answer.failed()) {
        try {
            std::rethrow_exception(answer.error());
        } catch (const HttpException& failure) {
            co_return TunnelProbeResult{.reason = "echo_transport_" + std::string(httpFailureKindName(failure.kind()))};
        } catch (...) {
            co_return TunnelProbeResult{.reason = "echo_transport_error"};
        }
    }
    co_return judgeEchoBody(answer.take().body, nonce, expectedExit);
}

DualEchoTunnelProbe::DualEchoTunnelProbe(std::shared_ptr<TunnelProbe> first, std::shared_ptr<TunnelProbe> second)
    : _first(std::move(first)), _second(std::move(second)) {}

QCoro::Task<TunnelProbeResult> DualEchoTunnelProbe::verify(Duration budget) {
    // Both tasks are started before the first wait, so the pair takes about one budget and not
    // two.
    QCoro::Task<TunnelProbeResult> firstTask = verifyHolding(_first, budget);
    QCoro::Task<TunnelProbeResult> secondTask = verifyHolding(_second, budget);
    const TunnelProbeResult first = co_await firstTask;
    const TunnelProbeResult second = co_await secondTask;
    // This pass over both results must come first, or a verified exit from one server would hide
    // the wrong exit seen by the other.
    for (const TunnelProbeResult* result : {&first, &second}) {
        if (result->reason == "echo_wrong_exit") co_return *result;
    }
    for (const TunnelProbeResult* result : {&first, &second}) {
        if (result->passed && result->exitVerified) co_return *result;
    }
    for (const TunnelProbeResult* result : {&first, &second}) {
        if (result->passed) co_return *result;
    }
    co_return first;
}

}  // namespace vx
