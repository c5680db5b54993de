/*
 * Builds a live exceptions screen model whose surroundings give fixed answers: settings kept in
 * memory, a device where each asked path is installed, one Windows folder and a tunnel without
 * rules. The constructor works from the bottom up, because each layer takes the one below it:
 * storage, runtime, stored settings, controller, source, model. The sites and programs go in
 * through the runtime's own load and save, before the controller and the model exist.
 */
#include "tests/support/exceptions_world.h"

#include <cstdio>

#include "app/exceptions_runtime/vpn_exceptions_eligibility.h"
#include "app/settings/settings_store.h"
#include "tests/support/memory_settings_backend.h"

namespace vx::test {
namespace {

// Every program the settings hold exists; nothing is ever picked.
class PresentPrograms final : public VpnExceptionsDevice {
public:
    QCoro::Task<std::optional<InstalledApp>> pickProgram() override { co_return std::nullopt; }
    QCoro::Task<std::set<std::string>> installed(std::vector<std::string> paths) override {
        co_return std::set<std::string>(paths.begin(), paths.end());
    }
    QCoro::Task<std::set<std::string>> registeredBrowsers() override { co_return std::set<std::string>{}; }
};

class FixedWindowsFolder final : public WindowsFolderSource {
public:
    std::optional<std::string> windowsFolder() const override { return std::string("C:\\Windows"); }
};

// The index is passed twice so that a format may use it once or twice; printf ignores a surplus
// argument. Index 7 gives "shop-00007.example.ru" or "C:\Games\game-0007\game-0007.exe". Text
// beyond 95 characters is cut off.
std::string numbered(const char* format, int index) {
    char text[96];
    std::snprintf(text, sizeof text, format, index, index);
    return text;
}

}  // namespace

std::string ExceptionsWorld::siteDomain(int index) { return numbered("shop-%05d.example.ru", index); }
std::string ExceptionsWorld::programPath(int index) { return numbered("C:\\Games\\game-%04d\\game-%04d.exe", index); }

ExceptionsWorld::ExceptionsWorld(std::shared_ptr<Clock> clock, int sites, int programs) : _clock(std::move(clock)) {
    auto backend = std::make_shared<MemorySettingsBackend>();
    backend->entries["vx.chat_id"] = std::string("123");
    _storage = std::make_shared<UserStorage>(run(SettingsStore::open(backend)), _clock);
    _runtime = std::make_shared<VpnExceptionsRuntime>(VpnExceptionsRuntime::Services{
        .clock = _clock,
        .eligibilityFetch = [](std::string) -> QCoro::Task<std::optional<VpnExceptionsEligibility>> {
            // Brings no eligibility, so what this world supplies is the record stored just below.
            co_return std::nullopt;
        },
        .windowsFolder = std::make_shared<FixedWindowsFolder>(),
    });
    // The record's "123" matches the vx.chat_id entry put in the backend above, and its time comes
    // from the world's clock.
    run(_storage->vpnExceptions().setEligibilityJson(
        VpnExceptionsEligibility{"123", true, true, _clock->utcNow()}.encode()));
    run([](std::shared_ptr<VpnExceptionsRuntime> runtime, std::shared_ptr<UserStorage> storage, int sites,
           int programs) -> QCoro::Task<> {
        VpnExceptionsSettings settings = co_await runtime->load(storage);
        // Every third site, from index 0, is stored with false: of 10 sites those are 0, 3, 6 and
        // 9.
        for (int i = 0; i < sites; ++i) settings.sites.push_back({siteDomain(i), i % 3 != 0});
        for (int i = 0; i < programs; ++i) {
            // Here every fourth is false, so lists of both kinds hold mixed flags.
            settings.apps.push_back({programPath(i), numbered("game-%04d", i), i % 4 != 0});
        }
        co_await runtime->save(storage, std::move(settings));
    }(_runtime, _storage, sites, programs));

    const std::shared_ptr<UserStorage> storage = _storage;
    _controller = std::make_shared<VpnExceptionsController>(
        [storage]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
            std::shared_ptr<UserStorage> current = storage;
            co_return current;
        },
        _runtime, std::make_shared<PresentPrograms>());
    ExceptionsConnection connection{
        .state = [] { return VpnState{}; },
        .applied = [] { return std::optional<VpnExceptionRules>(); },
        .reapply = []() -> QCoro::Task<VpnExceptionsApplyOutcome> { co_return VpnExceptionsApplyOutcome::notConnected; },
        .listen = [](std::function<void()>) { return Subscription(); },
    };
    _source = std::make_shared<ControllerExceptionsSource>(_controller, _runtime, std::move(connection));
    _model = std::make_unique<ExceptionsScreenModel>(_source, _host);
}

}  // namespace vx::test
