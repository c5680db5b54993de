// The profile screens over the real profile and referral clients and a stand-in backend on
// loopback: what the backend answers reaches the cards and rows unchanged.
#include <gtest/gtest.h>

#include "app/account/profile_api.h"
#include "app/backend/api_client.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/real_clock.h"
#include "app/screen_models/account_profile_source.h"
#include "app/screen_models/profile_list_models.h"
#include "app/screen_models/profile_lists.h"
#include "app/screen_models/referral_screen_model.h"
#include "app/settings/settings_table.h"
#include "app/settings/user_storage.h"
#include "sandbox/demo_backend.h"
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
    // The captured pointer lives in the closure and not in the coroutine frame, so the closure has
    // to outlive each task it starts. The task gives away a copy of its own, and the closure keeps
    // its pointer for the next call.
    const auto stored = [storage]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
        std::shared_ptr<UserStorage> current = storage;
        co_return current;
    };

    // Answers are registered before the load that asks for them. The second device's platform
    // "android" and os_version "14" are joined to the subtitle "android · 14".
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
    // The order on screen differs from the order in the answer: card 0 is the FULL_ACTIVATED event
    // of February, which the backend sent after the TRIAL_STARTED event of January.
    EXPECT_EQ(history.historyCards()[0].label, "Full VPN активирован");

    backend.main.expect("GET", "/api/referral/status", json(R"({"direct_pct":25})"));
    backend.main.expect("GET", "/api/referral/history",
                        json(R"({"program_live":true,"items":[{"type":"adjustment","amount_kopecks":-5000,"created_at":"2025-03-07T10:00:00Z"}]})"));
    auto host = std::make_shared<test::ScriptedHost>();
    ReferralScreenModel referral({.storage = stored, .profile = source, .clock = clock, .copyText = {}, .guide = {}}, host);
    syncWait(referral.load());
    EXPECT_EQ(referral.body()["directChip"].toString().toStdString(), "до 25%");
    // The history is loaded by a call of its own, after the status. The amount arrives in kopecks,
    // so -5000 / 100 is shown as −50 ₽, written with a real minus sign and not the ASCII hyphen.
    syncWait(referral.loadHistory());
    ASSERT_EQ(referral.historyRowValues().size(), 1u);
    EXPECT_EQ(referral.historyRowValues()[0].title, "Корректировка");
    EXPECT_EQ(referral.historyRowValues()[0].amount, "−50 ₽");

    // Covers the requests of all three models at once: each must carry the stored token, and none
    // may go to a path without an expected answer.
    for (const auto& request : backend.main.requests()) EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_TRUE(backend.main.unexpectedRequests().empty());
}

// Each demo account of the stand-in backend, signed in as the run command's user does: its
// history shows only events the screen has a label for, and the one without a subscription
// shows the empty history.
TEST(AccountProfileSource, TheDemoAccountsHistoriesAreLabelled) {
    // The reference that no card may match. Label and emoji are compared separately below, so a
    // card that shares just one of them fails too.
    const profile_lists::EventLabel unnamed = profile_lists::historyEventLabel("");
    for (const auto& [code, hasHistory] :
         {std::pair{"111111", true}, std::pair{"222222", false}, std::pair{"555555", true}, std::pair{"666666", true},
          std::pair{"121212", true}}) {
        // Clock, backend and storage are built anew for each code, so no session or recorded
        // request of one account can affect the next.
        auto clock = std::make_shared<RealClock>();
        test::BackendWorld backend(clock);
        sandbox::DemoBackend demo;
        demo.serve(backend.main);
        ApiClient api(backend.transport, backend.bearer);
        const RedeemedSession session = syncWait(api.redeemLoginCode(code, "vx-demo"));
        auto storage = std::make_shared<UserStorage>(
            syncWait(SettingsStore::open(std::make_shared<test::MemorySettingsBackend>())), clock);
        // The redeemed session must be stored before the history is loaded; it ties the load to
        // the account behind this code.
        syncWait(storage->store().setString(std::string(storage_keys::kSessionToken), session.session));
        const auto stored = [storage]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
            std::shared_ptr<UserStorage> current = storage;
            co_return current;
        };
        auto source = std::make_shared<AccountProfileSource>(std::make_shared<ProfileSecondaryApi>(backend.transport),
                                                             std::make_shared<ReferralApi>(backend.transport));
        SubscriptionHistoryModel history(
            {.storage = stored, .profile = source, .device = {.name = "PC"}, .clock = clock});
        syncWait(history.load());
        // This check keeps the loop below from passing on nothing: without it an account that
        // should have a history could show no cards and still succeed. For 222222 the loop has no
        // rounds, so this line is its real test.
        EXPECT_EQ(!history.historyCards().empty(), hasHistory) << code;
        for (const HistoryCard& card : history.historyCards()) {
            EXPECT_NE(card.label, unnamed.label) << code;
            EXPECT_NE(card.emoji, unnamed.emoji) << code;
            EXPECT_FALSE(card.date.empty()) << code << " " << card.label;
        }
        EXPECT_TRUE(backend.main.unexpectedRequests().empty()) << code;
    }
}

}  // namespace
}  // namespace vx
