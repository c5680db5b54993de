// The profile screens over the real profile and referral clients and a stand-in backend on
// loopback: what the backend answers reaches the cards and rows unchanged.
#include <gtest/gtest.h>

#include "app/account/profile_api.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/real_clock.h"
#include "app/screen_models/account_profile_source.h"
#include "app/screen_models/profile_list_models.h"
#include "app/screen_models/referral_screen_model.h"
#include "app/settings/settings_table.h"
#include "app/settings/user_storage.h"
#include "tests/app/screen_models/scripted_host.h"
#include "tests/support/backend_world.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

sandbox::Answer json(std::string body) { return sandbox::Answer{200, std::move(body), "application/json", {}}; }

TEST(AccountProfileSource, TheBackendsAnswersReachTheScreens) {
    auto clock = std::make_shared<RealClock>();
    test::BackendWorld backend(clock);
    auto storage = std::make_shared<UserStorage>(
        syncWait(SettingsStore::open(std::make_shared<test::MemorySettingsBackend>())), clock);
    syncWait(storage->store().setString(std::string(storage_keys::kSessionToken), "tok"));
    auto source = std::make_shared<AccountProfileSource>(std::make_shared<ProfileSecondaryApi>(backend.transport),
                                                         std::make_shared<ReferralApi>(backend.transport));
    const auto stored = [storage]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
        std::shared_ptr<UserStorage> current = storage;
        co_return current;
    };

    backend.main.expect("GET", "/api/profile/devices",
                        json(R"({"devices":[{"model":"This PC","current":true},{"model":"Pixel","platform":"android","os_version":"14"}]})"));
    backend.main.expect("GET", "/api/profile/history",
                        json(R"({"items":[{"event":"TRIAL_STARTED","date":"2026-01-02T00:00:00Z"},{"event":"FULL_ACTIVATED","date":"2026-02-02T00:00:00Z"}]})"));
    const ProfileScreenServices services{.storage = stored, .profile = source, .device = {.name = "PC"}, .clock = clock};
    MyDevicesModel devices(services);
    syncWait(devices.load());
    ASSERT_EQ(devices.deviceCards().size(), 2u);
    EXPECT_EQ(devices.deviceCards()[1].title, "Pixel");
    EXPECT_EQ(devices.deviceCards()[1].subtitle, "android · 14");
    SubscriptionHistoryModel history(services);
    syncWait(history.load());
    ASSERT_EQ(history.historyCards().size(), 2u);
    EXPECT_EQ(history.historyCards()[0].label, "Full VPN активирован");

    backend.main.expect("GET", "/api/referral/status", json(R"({"direct_pct":25})"));
    backend.main.expect("GET", "/api/referral/history",
                        json(R"({"program_live":true,"items":[{"type":"adjustment","amount_kopecks":-5000,"created_at":"2025-03-07T10:00:00Z"}]})"));
    auto host = std::make_shared<test::ScriptedHost>();
    ReferralScreenModel referral({.storage = stored, .profile = source, .clock = clock, .copyText = {}, .guide = {}}, host);
    syncWait(referral.load());
    EXPECT_EQ(referral.body()["directChip"].toString().toStdString(), "до 25%");
    syncWait(referral.loadHistory());
    ASSERT_EQ(referral.historyRowValues().size(), 1u);
    EXPECT_EQ(referral.historyRowValues()[0].title, "Корректировка");
    EXPECT_EQ(referral.historyRowValues()[0].amount, "−50 ₽");

    for (const auto& request : backend.main.requests()) EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_TRUE(backend.main.unexpectedRequests().empty());
}

}  // namespace
}  // namespace vx
