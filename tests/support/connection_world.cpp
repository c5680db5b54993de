/*
 * Assembles the application's connection side in a provider container whose outer edges are test
 * doubles. The constructor first overrides clock, messenger, settings and the like, then reads the
 * core client to build the scripted attempt, and finally hooks up the probes and the snack bars.
 * Tests drive it by advancing the clock and inspect it through the stored settings and the log
 * lines. The destructor takes it down in a fixed order.
 */
#include "tests/support/connection_world.h"

#include "app/connection/cues/audio_manager.h"
#include "app/providers/app_messenger_provider.h"
#include "app/backend/backend_providers.h"
#include "app/settings/storage_providers.h"
#include "app/providers/clock_provider.h"
#include "app/core_client/vpn_core.h"
#include "app/connection/probes/probe_providers.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"

namespace vx::test {

bool isInitialState(const VpnState& s) {
    return s.connection == ConnectionStatus::disconnected && !s.trafficUnverified && s.mode == VpnMode::off &&
           s.node.empty() && !s.errorMessage && s.errorAction == VpnErrorAction::none && !s.subscription;
}

ConnectionWorld::ConnectionWorld() {
    // Seeded before any provider is read, so the settings hold this entry when the store is
    // opened.
    settings->entries["vx.chat_id"] = std::string("424242");
    auto& c = *container;
    c.overrideWith(clockProvider, [clock = clock](const ProviderRef&) -> std::shared_ptr<Clock> { return clock; });
    c.overrideWith(appMessengerProvider,
                   [this](const ProviderRef&) -> engine::BinaryMessenger* { return &messenger.appSide(); });
    c.overrideWith(sharedPrefsProvider, [backend = settings](ProviderRef) { return SettingsStore::open(backend); });
    c.overrideWith(apiClientProvider, [bearer = bearer](const ProviderRef& ref) {
        return std::make_shared<ApiClient>(ref.read(sessionTransportProvider), bearer);
    });
    c.overrideWith(audioManagerProvider,
                   [cues = cues](const ProviderRef&) { return std::make_shared<AudioManager>(recordingPlayers(cues)); });
    c.overrideWith(vpnExceptionsRuntimeProvider, [clock = clock](const ProviderRef&) {
        return std::make_shared<VpnExceptionsRuntime>(VpnExceptionsRuntime::Services{
            .clock = clock,
            .eligibilityFetch = [](std::string) -> QCoro::Task<std::optional<VpnExceptionsEligibility>> {
                co_return std::nullopt;
            },
            .windowsFolder = nullptr,
        });
    });
    // The read stays below the overrides of clock, messenger and settings: whatever the core
    // client is built from must already resolve to the test's own.
    attempt = std::make_shared<ScriptedAttempt>(c.read(vpnCoreProvider), clock);
    attempt->exceptionRules = [runtime = c.read(vpnExceptionsRuntimeProvider)] { return runtime->rulesForConnect(); };
    c.overrideWith(fullVpnAttemptProvider,
                   [attempt = attempt](const ProviderRef&) -> std::shared_ptr<FullVpnAttempt> { return attempt; });
    // The token is cancelled first thing in the destructor, which tells the probe that the world
    // is ending.
    probe = std::make_shared<ScriptedTunnelProbe>(clock, _ending.token());
    c.overrideWith(tunnelProbeProvider, [probe = probe](const ProviderRef&) -> std::shared_ptr<TunnelProbe> { return probe; });
    c.overrideWith(windowsPathChecksProvider,
                   [](const ProviderRef&) -> std::shared_ptr<PathChecks> { return std::make_shared<PathChecksThatPass>(); });
    c.read(scaffoldMessengerKeyProvider)->attach(snackBars);
}

ConnectionWorld::~ConnectionWorld() {
    _ending.cancel();
    container.reset();
    // Runs after the container is gone but while the clock member still lives; without the
    // advance, timers due within that second would not fire.
    clock->advance(std::chrono::seconds(1));  // lets the last replies and events land
}

std::string ConnectionWorld::storedSetting(const std::string& key) const {
    // Keys are kept with the "vx." prefix, so asking for "chat_id" finds "vx.chat_id" and gives
    // "424242".
    const auto found = settings->entries.find("vx." + key);
    if (found == settings->entries.end()) {
        return "<absent>";
    }
    const std::string* text = std::get_if<std::string>(&found->second);
    return text ? *text : "<not text>";
}

std::vector<std::string> ConnectionWorld::linesWith(std::string_view part) const {
    std::vector<std::string> matching;
    for (const std::string& line : log.lines()) {
        if (line.find(part) != std::string::npos) {
            matching.push_back(line);
        }
    }
    return matching;
}

std::vector<std::string> ConnectionWorld::actionExtras(std::string_view event) const {
    std::vector<std::string> extras;
    // The trailing " utc=" closes the name, so "connect" does not also match an event called
    // "connect_failed".
    const std::string marker = " event=" + std::string(event) + " utc=";
    for (const std::string& line : linesWith("[action.v1] a=")) {
        if (line.find(marker) == std::string::npos) {
            continue;
        }
        const std::size_t mono = line.find(" mono=");
        // Searching from one past the space before "mono=" finds the space after its value. A line
        // ending in "mono=15 node=a" gives "node=a"; one that ends at "mono=15" gives an empty
        // string, keeping one entry per event.
        const std::size_t end = line.find(' ', mono + 1);
        extras.push_back(end == std::string::npos ? "" : line.substr(end + 1));
    }
    return extras;
}

}  // namespace vx::test
