/*
 * Sets up the sign-in code against a demo backend on a loopback server. Construction has the demo
 * backend serve on the main server and opens a first storage. Calls on the auth object then go
 * through the shared transport to that server, whose request log gives the counts by path.
 */
#pragma once

#include <memory>
#include <string>

#include "app/account/account_auth.h"
#include "app/account/promo_login.h"
#include "app/backend/api_client.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/real_clock.h"
#include "app/settings/settings_store.h"
#include "app/settings/user_storage.h"
#include "sandbox/demo_backend.h"
#include "tests/support/backend_world.h"
#include "tests/support/memory_settings_backend.h"

namespace vx::test {

// The sign-in service over the real backend client and the demo backend, with settings in memory.
struct AccountWorld {
    AccountWorld() {
        demo.serve(backend.main);
        storage = freshStorage();
    }

    // Replaces `settings` too, so the new storage starts without earlier entries, while clock and
    // bearer stay shared.
    std::shared_ptr<UserStorage> freshStorage() {
        settings = std::make_shared<MemorySettingsBackend>();
        return std::make_shared<UserStorage>(syncWait(SettingsStore::open(settings)), backend.clock, backend.bearer);
    }

    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : backend.main.requests()) n += r.path == path ? 1 : 0;
        return n;
    }

    // Declared first because the members below are initialized from its transport and bearer.
    BackendWorld backend{std::make_shared<RealClock>()};
    sandbox::DemoBackend demo;
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(backend.transport, backend.bearer);
    int established = 0;
    AccountAuth auth{api, std::make_shared<PromoLogin>(backend.transport), [this] { ++established; }};
    std::shared_ptr<MemorySettingsBackend> settings;
    std::shared_ptr<UserStorage> storage;
};

}  // namespace vx::test
