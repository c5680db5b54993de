/*
 * Builds a connection attempt whose outside inputs are scripted while the attempt itself is the
 * real one. The constructor overrides two providers: probe rounds get probes that read one shared
 * network script, and the attempt gets a fetch that takes its answers from a queue. Both wait on
 * the world's clock, so a test decides when an answer lands by advancing it. The remaining helpers
 * write an issued configuration body and read back which servers the host was started with.
 */
#include "tests/support/attempt_world.h"

#include "app/account/access_providers.h"
#include "app/backend/backend_providers.h"
#include "app/connection/attempt/full_vpn_connect_attempt.h"
#include "app/connection/probes/probe_providers.h"
#include "app/core_client/vpn_core.h"
#include "app/foundation/json/json.h"
#include "app/locations/location_controller.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"
#include "app/tunnel_config/full_vpn/singbox_sanitizer.h"

namespace vx::test {
namespace {

// Serves two roles, chosen by `route`: without it only `alive` decides the verdict, with it the
// exit the probe was made for does.
class NetworkProbe final : public TunnelProbe {
public:
    NetworkProbe(std::shared_ptr<Clock> clock, std::shared_ptr<ScriptedNetwork> network, std::optional<std::string> exit,
                 bool route)
        : _clock(std::move(clock)), _network(std::move(network)), _exit(std::move(exit)), _route(route) {}

    QCoro::Task<TunnelProbeResult> verify(Duration budget) override {
        const std::shared_ptr<ScriptedNetwork> network = _network;
        // The script is consulted after the sleep, so a change made to the network while the probe
        // waits still counts. A budget shorter than the scripted time only shortens the wait: with
        // 150 ms against 200 ms the probe sleeps 150 ms and then gives the scripted verdict, not a
        // timeout.
        co_await _clock->sleep(std::min(budget, network->takes));
        if (!_route) {
            co_return network->alive ? TunnelProbeResult{.passed = true, .reason = "http_200"}
                                     : TunnelProbeResult{.reason = "transport_connectionError"};
        }
        // `carrying` is looked at first, so an exit listed in both sets passes. A route probe made
        // without an exit matches neither set and ends as a wrong exit.
        if (_exit && network->carrying.count(*_exit) != 0) {
            co_return TunnelProbeResult{.passed = true, .reason = "echo_" + *_exit, .echo = true, .exitVerified = true};
        }
        if (_exit && network->unverifiable.count(*_exit) != 0) co_return TunnelProbeResult{.reason = "echo_no_source"};
        co_return TunnelProbeResult{.reason = "echo_wrong_exit"};
    }

private:
    std::shared_ptr<Clock> _clock;
    std::shared_ptr<ScriptedNetwork> _network;
    std::optional<std::string> _exit;
    bool _route;
};

class PassingPathChecks final : public PathChecks {
public:
    QCoro::Task<PathCheckResult> check(Duration) override { co_return PathCheckResult{}; }
};

}  // namespace

AttemptWorld::AttemptWorld() {
    auto& c = *container;
    c.overrideWith(probeRoundProvider, [clock = clock, network = network](const ProviderRef& ref) {
        return std::make_shared<ProbeRound>(ProbeRoundServices{
            .clock = clock,
            .core = ref.read(vpnCoreProvider),
            .liveness = std::make_shared<NetworkProbe>(clock, network, std::nullopt, false),
            .routeProbes =
                [clock, network](std::optional<std::string> exit) -> std::shared_ptr<TunnelProbe> {
                // Recorded when the probe is made, whether or not it ever runs, and before the
                // next line moves `exit` away.
                network->probedExits.push_back(exit);
                return std::make_shared<NetworkProbe>(clock, network, std::move(exit), true);
            },
            .pathChecks = std::make_shared<PassingPathChecks>(),
        });
    });
    c.overrideWith(fullVpnAttemptProvider, [this](const ProviderRef& ref) -> std::shared_ptr<FullVpnAttempt> {
        FullVpnCanaryClient::Fetches fetchesOf{
            .fetch = [this](std::string, std::optional<std::string> location) -> QCoro::Task<FullVpnFetchResult> {
                // Noted as soon as the fetch is called, so a fetch that later fails or is never
                // finished is listed too.
                fetchedLocations.push_back(location);
                // A copy, so the fallback can answer any number of fetches. With two answers
                // queued, the third fetch and those after it get the fallback.
                ScriptedFetch next = fallbackFetch;
                if (!fetches.empty()) {
                    next = fetches.front();
                    fetches.pop_front();
                }
                // Clock and answer are passed as parameters because a coroutine keeps its
                // parameters in its own frame. Captures would belong to the temporary lambda,
                // which is gone once this statement ends, while the coroutine may still be asleep.
                return [](std::shared_ptr<Clock> c, ScriptedFetch f) -> QCoro::Task<FullVpnFetchResult> {
                    co_await c->sleep(f.takes);
                    if (f.fails) std::rethrow_exception(f.fails);
                    co_return f.result;
                }(clock, std::move(next));
            },
            .cancelPending = [this] { ++cancelCalls; },
        };
        return std::make_shared<FullVpnConnectAttempt>(FullVpnConnectServices{
            .clock = clock,
            .core = ref.read(vpnCoreProvider),
            // Late answers may land after the world has dropped its container.
            .storage = [this]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
                if (!container) throw std::runtime_error("the test world is gone");
                return container->future(userStorageProvider);
            },
            .canary = std::make_shared<FullVpnCanaryClient>(std::move(fetchesOf),
                                                            FullVpnConfigAdapter(sanitizeVeltrixSingboxConfig),
                                                            [] { return std::optional<VpnExceptionRules>(); }),
            .ordinaryTraffic = std::make_shared<NetworkProbe>(clock, network, std::nullopt, false),
            .bearer = bearer,
            .locationGeneration = [this] {
                // Generation 0 stands in once the container has been dropped, so a late question
                // does not reach through a null pointer.
                return container ? container->read(locationControllerProvider).generation : std::int64_t{0};
            },
            .accessRefused = [this] {
                if (container) container->invalidate(fullVpnAccessDetailProvider);
            },
        });
    });
    fallbackFetch.result = status("error");
}

Json AttemptWorld::issuedBody(const std::string& server, int port, std::vector<std::pair<std::string, int>> reserves) {
    Json body = {{"status", "issued"},
                 {"node_id", "node-" + server},
                 {"config",
                  {{"outbounds",
                    Json::array({{{"type", "vless"},
                                  {"tag", "vx-fullvpn"},
                                  {"server", server},
                                  {"server_port", port},
                                  {"uuid", "0b4c6f8e-3a52-4d51-9a52-2f0d7a1c9e11"}},
                                 {{"type", "direct"}, {"tag", "direct"}}})}}}};
    // Starts as an explicit array so that a body without reserves carries an empty list instead of
    // null.
    Json alternates = Json::array();
    for (const auto& [host, number] : reserves) alternates.push_back({{"server", host}, {"server_port", number}});
    body["alt_entries"] = alternates;
    return body;
}

// Gives one entry per started configuration, so positions match the order of starts. A vless
// outbound with server "de1" and port 443 reads "de1:443"; a configuration without such an
// outbound reads "?".
std::vector<std::string> AttemptWorld::startedServers() const {
    std::vector<std::string> servers;
    for (const std::string& text : host.startedConfigs()) {
        // Parsing with exceptions off yields a discarded value for broken text; that is no object,
        // so the entry stays "?".
        const Json config = Json::parse(text, nullptr, false);
        std::string server = "?";
        if (config.is_object() && config.contains("outbounds")) {
            for (const Json& outbound : config["outbounds"]) {
                if (outbound.is_object() && outbound.value("server", std::string()) != "" &&
                    outbound.value("type", std::string()) == "vless") {
                    server = outbound.value("server", std::string()) + ":" +
                             std::to_string(outbound.value("server_port", 0));
                    break;
                }
            }
        }
        servers.push_back(server);
    }
    return servers;
}

}  // namespace vx::test
