// Notification settings: the backend's choice wins when it can be read, a change sends the
// reminder choice the backend gave, a failed save is shown and taken back.
#include <gtest/gtest.h>

#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/screen_models/notification_settings_model.h"
#include "app/settings/settings_table.h"
#include "app/settings/user_storage.h"
#include "tests/app/screen_models/fake_profile.h"
#include "tests/app/screen_models/scripted_host.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

using Prefs = ProfileSource::NotificationPrefs;

// Text that is not a JSON object gives no answer at all, so a Wi-Fi sign-in page is not taken for
// a choice. Within an object, a field that is absent or of the wrong type takes its default: `{}`
// and a marketing value of "yes" both give reminders on and marketing off.
TEST(NotificationPrefs, OnlyAJsonObjectIsAnAnswer) {
    const std::vector<std::pair<std::string, std::optional<Prefs>>> cases = {
        {"<html><body>Sign in to the Wi-Fi</body></html>", std::nullopt},
        {"", std::nullopt},
        {"[true]", std::nullopt},
        {"false", std::nullopt},
        {"{}", Prefs{true, false}},
        {R"({"marketing_news":true,"subscription_expiry_reminders":false})", Prefs{false, true}},
        {R"({"marketing_news":"yes"})", Prefs{true, false}},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(notificationPrefsFromBody(body), expected) << body;
}

// Bundles a store in memory, a virtual clock and the fakes for one model. `services()` captures
// this object, so the world has to outlive the model; the tests declare it first for that reason.
struct NotificationWorld {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<test::MemorySettingsBackend> backend = std::make_shared<test::MemorySettingsBackend>();
    std::shared_ptr<UserStorage> storage;
    std::shared_ptr<test::FakeProfile> profile = std::make_shared<test::FakeProfile>();
    std::shared_ptr<test::ScriptedHost> host = std::make_shared<test::ScriptedHost>();

    explicit NotificationWorld(bool signedIn) {
        storage = std::make_shared<UserStorage>(syncWait(SettingsStore::open(backend)), clock);
        // The session token alone makes the world signed in for these tests; no account id is
        // stored.
        if (signedIn) syncWait(storage->store().setString(std::string(storage_keys::kSessionToken), "tok"));
    }
    // Reads the stored choice directly, past the model. Empty means the key was never written,
    // which is different from false.
    std::optional<bool> local() const { return storage->store().getBool(NotificationSettingsModel::kLocalKey); }
    NotificationSettingsServices services() {
        return {.storage = [this]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
                    std::shared_ptr<UserStorage> current = storage;
                    co_return current;
                },
                .profile = profile};
    }
};

// The backend's marketing value wins over the local one in both directions: local true with remote
// false shows false, and local false with remote true shows true. Without an answer the local
// value is shown, and without either it is false.
TEST(NotificationSettings, LoadShowsTheBackendsChoiceElseTheLocalOne) {
    struct Case {
        std::optional<bool> local;
        std::optional<Prefs> remote;
        bool shown;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false}, {true, std::nullopt, true},   {true, Prefs{true, false}, false},
        {false, Prefs{true, true}, true},     {std::nullopt, Prefs{false, true}, true},
    };
    for (const Case& c : cases) {
        NotificationWorld world(true);
        // An empty case writes nothing, so the model meets an absent key and not a stored false.
        if (c.local) syncWait(world.storage->store().setBool(NotificationSettingsModel::kLocalKey, *c.local));
        world.profile->prefsAnswer = c.remote;
        NotificationSettingsModel model(world.services(), world.host);
        EXPECT_FALSE(model.loaded());
        // Runs the load to its end on the virtual clock, so the test does not wait in real time.
        syncWait(*world.clock, model.load());
        EXPECT_TRUE(model.loaded());
        EXPECT_EQ(model.marketing(), c.shown);
        EXPECT_EQ(world.local(), c.local);  // the backend's answer is not written back
    }
}

TEST(NotificationSettings, AChangeSendsOnlyTheMarketingChoice) {
    NotificationWorld world(true);
    // Reminders are off here, unlike the default, so the check below can tell a value that was
    // carried over from one that was made up.
    world.profile->prefsAnswer = Prefs{.subscriptionExpiryReminders = false, .marketingNews = false};
    NotificationSettingsModel model(world.services(), world.host);
    syncWait(*world.clock, model.load());
    syncWait(*world.clock, model.change(true));
    // The save sends both fields. Reminders stay false as loaded and just marketing changes, so
    // switching one choice does not reset the other.
    EXPECT_EQ(world.profile->saved, (std::vector<Prefs>{{.subscriptionExpiryReminders = false, .marketingNews = true}}));
    EXPECT_TRUE(model.marketing());
    EXPECT_FALSE(model.saving());
    EXPECT_EQ(world.local(), true);
    EXPECT_TRUE(world.host->snacks.empty());

    // Nothing read from the backend: reminders stay on.
    NotificationWorld unread(true);
    // `prefsAnswer` is not set in this world, so the load gets no choice from the backend and the
    // save has to use the default for reminders.
    NotificationSettingsModel fresh(unread.services(), unread.host);
    syncWait(*unread.clock, fresh.load());
    syncWait(*unread.clock, fresh.change(true));
    EXPECT_EQ(unread.profile->saved, (std::vector<Prefs>{{.subscriptionExpiryReminders = true, .marketingNews = true}}));
}

TEST(NotificationSettings, AFailedSaveIsShownAndTakenBack) {
    NotificationWorld world(true);
    // The backend refuses the save. Both the switch and the local store then have to return to
    // false, or the device would show a choice that the backend does not hold.
    world.profile->saveAnswer = false;
    NotificationSettingsModel model(world.services(), world.host);
    syncWait(*world.clock, model.load());
    syncWait(*world.clock, model.change(true));
    EXPECT_FALSE(model.marketing());
    // The local key was absent before the change and holds a stored false after it: taking back
    // restores the value shown, not the absence of the key.
    EXPECT_EQ(world.local(), false);
    EXPECT_EQ(world.host->snacks, std::vector<std::string>{NotificationSettingsModel::kSaveFailed});
}

// Without a session token there is no account to save to, so the change skips the backend and the
// local store alone keeps it.
TEST(NotificationSettings, SignedOutStoresLocallyOnly) {
    NotificationWorld signedOut(false);
    NotificationSettingsModel model(signedOut.services(), signedOut.host);
    syncWait(*signedOut.clock, model.load());
    syncWait(*signedOut.clock, model.change(true));
    EXPECT_TRUE(signedOut.profile->saved.empty());
    EXPECT_EQ(signedOut.local(), true);
    EXPECT_TRUE(model.marketing());
}

}  // namespace
}  // namespace vx
