/*
 * Joins a real application side to a real host inside a temporary home, with servers on loopback
 * in place of the outside ones. The constructor builds the host, then the backend, then the
 * provider overrides through which the application finds both. After that signIn gives the
 * application an account, and sessionLog reads what the host wrote. The destructor takes the
 * application down first and the window's thread last, since each side still needs the next while
 * it closes.
 */
#include "tests/support/sandbox_connect_world.h"

#include <sys/stat.h>

#include <QCoreApplication>

#include "app/backend/backend_providers.h"
#include "app/connection/cues/audio_manager.h"
#include "app/connection/probes/probe_providers.h"
#include "app/core_client/vpn_core.h"
#include "app/foundation/async/sync_wait.h"
#include "app/providers/app_messenger_provider.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"
#include "core_host/channels/core_channels.h"
#include "core_host/channels/window_thread_task.h"
#include "tests/support/backend_world.h"
#include "tests/support/stage_shell_folders.h"

namespace vx::test {

// The order matters: the host must stand before its channels are registered, and the overrides
// must be in place before the core client is read at the end.
SandboxConnectWorld::SandboxConnectWorld(
    const std::function<std::filesystem::path(const std::filesystem::path& home)>& dataHome) {
    std::filesystem::create_directories(home / "data");
    // The runtime folder is for its owner alone, mode 0700, as the XDG rules ask of
    // XDG_RUNTIME_DIR.
    std::filesystem::create_directories(home / "run");
    ::chmod((home / "run").c_str(), 0700);
    environment = {{"HOME", home.path().string()},
                   {"XDG_DATA_HOME", (dataHome ? dataHome(home.path()) : home / "data").string()},
                   {"XDG_RUNTIME_DIR", (home / "run").string()}};
    // Names are looked up in the member map alone: one that is missing there counts as unset even
    // when the test process has it, so the developer's own home stays out of the lookup.
    linux = std::make_unique<host::LinuxHostPlatform>([this](const char* name) -> std::optional<std::string> {
        const auto found = environment.find(name);
        return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    host::HostPlatform& system = linux->platform();
    folders = std::make_unique<StageShellFolders>(system.shellFolders, std::filesystem::path(VX_STAGE_DIR) / "VXVPN");
    // The Linux platform's own parts, except for the shell folders, which come from the stage
    // wrapper made above.
    platform.reset(new host::HostPlatform{system.files,   system.dataProtection, system.registry,    system.adapters,
                                          system.devices, system.resolverCache,  *folders,           system.processInfo,
                                          system.clock,   system.processes,      system.changes,     system.environment,
                                          system.dnsRuleLock});
    coreHost = std::make_unique<host::CoreHost>(*platform);
    messenger = std::make_unique<engine::Messenger>(ui, window);
    runnerWindow = std::make_unique<host::RunnerWindow>(*coreHost, window);
    // Registered on the window's thread, the same one on which the destructor shuts the host down.
    host::RunOnWindowThread(*window, [this] { host::RegisterCoreChannels(*coreHost, messenger->platformSide(), *runnerWindow); });

    // Made before the overrides below are read, because several of them ask it for its origin.
    api = std::make_unique<sandbox::SandboxServer>(testCertificates());
    backend.serve(*api);

    auto& c = *container;
    c.overrideWith(clockProvider, [this](const ProviderRef&) -> std::shared_ptr<Clock> { return clock; });
    c.overrideWith(appMessengerProvider, [this](const ProviderRef&) -> engine::BinaryMessenger* { return &messenger->appSide(); });
    // The captured backend is the in-memory settings, not the demo backend member of the same
    // name.
    c.overrideWith(sharedPrefsProvider, [backend = settings](ProviderRef) { return SettingsStore::open(backend); });
    // Both endpoints are the one sandbox origin. The HTTP environment is tied to the container, so
    // resetting the container shuts it down too.
    c.overrideWith(sessionTransportProvider, [this](const ProviderRef& ref) {
        const QUrl origin(QString::fromStdString(api->origin()));
        auto http = testHttpEnvironment(clock);
        shutDownWithContainer(ref, http);
        return SessionTransport{std::move(http), ApiEndpoints{origin, origin}};
    });
    c.overrideWith(apiClientProvider, [this](const ProviderRef& ref) {
        // The client shares the world's bearer, so a test can see or replace the session from
        // outside.
        return std::make_shared<ApiClient>(ref.read(sessionTransportProvider), bearer);
    });
    // Ports are asked for when the provider is read, as the servers get theirs at run time. The
    // liveness check goes to the same server as the API.
    c.overrideWith(probeEndpointsProvider, [this](const ProviderRef&) {
        ProbeEndpoints endpoints{
            .firstEcho = QUrl(QString::fromStdString(probes.firstEcho->url())),
            .secondEcho = QUrl(QString::fromStdString(probes.secondEcho->url())),
            .livenessOrigin = QUrl(QString::fromStdString(api->origin())),
            .tunnelResolver = {"127.0.0.1", static_cast<std::uint16_t>(probes.tunnelResolver->port())},
            .fallbackResolver = {"127.0.0.53", static_cast<std::uint16_t>(probes.fallbackResolver->port())},
            .namesHost = "localhost",
            .ipv6Target = {"::1", static_cast<std::uint16_t>(ipv6.port())},
        };
        endpoints.checked();
        return endpoints;
    });
    c.overrideWith(audioManagerProvider, [cueLog = cues](const ProviderRef&) {
        return std::make_shared<AudioManager>(recordingPlayers(cueLog));
    });
    // Each event adds one entry to both lists, so the same index gives its text and its arrival
    // time. An event without a message ends in ": ".
    coreEventsSub = c.read(vpnCoreProvider)->events().listen([this](const VpnCoreEvent& event) {
        coreEvents.push_back(std::string(stateName(event.state)) + ": " + event.message.value_or(""));
        coreEventTimes.push_back(std::chrono::steady_clock::now());
    });
}

// Redeems the code over HTTP and blocks until the answer is there. The session then goes to the
// client, and account and session go straight into the backend's entries, so this leaves
// writeCount and batches untouched.
void SandboxConnectWorld::signIn() {
    const std::shared_ptr<ApiClient> client = container->read(apiClientProvider);
    const RedeemedSession session = syncWait(client->redeemLoginCode("111111", "device-e2e"));
    client->setSession(session.session);
    account = session.account;
    settings->entries["vx.chat_id"] = account;
    settings->entries["vx.auth_session_token_v1"] = session.session;
}

std::string SandboxConnectWorld::sessionLog() {
    const std::shared_ptr<VpnCoreApi> core = container->read(vpnCoreProvider);
    const std::optional<std::string> path = syncWait(core->logPath());
    // No log path gives an empty string, the same as an empty log.
    return path ? ReadAll(*path) : std::string();
}

namespace {

// As the product's window does on its way out: lets the steps woken by the disposal (a cancelled
// sleep resumes from the event loop) and the answers still on their way end their coroutines.
void deliverClosingEvents() {
    // One delivered step may post the next, so a single pass is not enough; the fixed number of
    // rounds keeps a chain that never ends from hanging the test.
    for (int round = 0; round < 32; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

}  // namespace

// The subscription goes first, so that events of the teardown no longer reach the lists. The
// container is dropped while the host and the messenger still stand, because its objects talk to
// them as they close.
SandboxConnectWorld::~SandboxConnectWorld() {
    coreEventsSub.cancel();
    container.reset();
    deliverClosingEvents();
    host::RunOnWindowThread(*window, [this] { host::ShutdownCoreHost(*coreHost); });
    messenger->shutdown();
    // A second delivery, for whatever the host's shutdown and the messenger's have posted in the
    // meantime.
    deliverClosingEvents();
    // Last, as the host's shutdown above still runs on this thread.
    window->stop();
}

}  // namespace vx::test
