// The providers that hand out the settings back end, the store and the typed storage.
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "app/foundation/time/iso_time.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/providers/app_messenger_provider.h"
#include "app/settings/storage_providers.h"
#include "app/settings/windows_secure_preferences.h"
#include "engine/messenger.h"
#include "engine/qt/qt_ui_task_runner.h"
#include "engine/thread_task_runner.h"
#include "tests/support/fake_preferences_host.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

// Builds a new clock for the container that asks, so containers don't share time. A test that
// needs the current time reads clockProvider from its own container.
std::shared_ptr<Clock> virtualClock(const ProviderRef&) { return std::make_shared<VirtualClock>(); }

// A container on the virtual clock whose settings live in `memory`.
void useMemoryBackEnd(ProviderContainer& container, std::shared_ptr<test::MemorySettingsBackend> memory) {
    container.overrideWith(clockProvider, virtualClock);
    // The lambda holds a copy of the shared pointer, so the test and the container work on one
    // object and the test can inspect entries and writeCount afterwards.
    container.overrideWith(settingsBackendProvider,
                           [memory](const ProviderRef&) -> std::shared_ptr<SettingsBackend> { return memory; });
}

TEST(StorageProviders, OpenTheStoreOnceOverTheProvidedBackEnd) {
    auto memory = std::make_shared<test::MemorySettingsBackend>();
    // Keys in the back end carry the "vx." prefix, while the store and the typed records use the
    // bare key. The explicit std::string selects the text alternative of the value.
    memory->entries.emplace("vx.chat_id", std::string("42"));
    ProviderContainer container;
    useMemoryBackEnd(container, memory);
    const auto storage = syncWait(container.future(userStorageProvider));
    EXPECT_EQ(storage->account().chatId(), "42");
    container.invalidate(userStorageProvider);
    const auto again = syncWait(container.future(userStorageProvider));
    // The first storage is still held here, so a rebuilt one cannot land at its address and the
    // inequality really shows a new object.
    EXPECT_NE(again, storage);
    EXPECT_EQ(&again->store(), &storage->store()) << "one store per container";
    EXPECT_EQ(&storage->store(), syncWait(container.future(sharedPrefsProvider)).get());
}

TEST(StorageProviders, LoadingTheStorageRemovesTheRecordsThatNoLongerCountInOneWrite) {
    auto memory = std::make_shared<test::MemorySettingsBackend>();
    ProviderContainer container;
    useMemoryBackEnd(container, memory);
    // The record ages are taken from the container's own clock, the same one the storage is given.
    // It stands still, so an age cannot drift during the test.
    const auto now = container.read(clockProvider)->utcNow();
    const auto at = [&](std::chrono::hours ago) { return formatIsoUtc(now - ago); };
    // Leaves out expires_at, so an issue built here can go stale by account, age or location but
    // not by expiry.
    const auto issue = [&](const char* account, std::chrono::hours ago, Json body) {
        return Json{{"chat_id", account}, {"stored_at", at(ago)}, {"body", std::move(body)}}.dump();
    };
    // A last good entry carries its age in proved_at, where an issue uses stored_at.
    const auto door = [&](const char* account, std::chrono::hours ago) {
        return Json{{"chat_id", account}, {"server", "1.2.3.4"}, {"server_port", 443}, {"proved_at", at(ago)}}.dump();
    };
    const Json hel{{"location_id", "fi-hel"}};
    struct Case {
        std::string key;
        std::string value;
        bool kept;
    };
    // The account is 42. Issues last 48 hours and entries 12, so the ages of 49 and 13 hours are
    // too old. The other removed rows belong to account 7, name fi-hel under an nl-ams key, or
    // expire at exactly the current time, which already counts as expired. Text that is not JSON
    // stays.
    const std::vector<Case> cases = {
        {"cached_fullvpn_issue_v1", issue("42", std::chrono::hours(1), Json::object()), true},
        {"candidate_fullvpn_issue_v1", issue("42", std::chrono::hours(49), Json::object()), false},
        {"cached_fullvpn_issue_v1@fi-hel", issue("7", std::chrono::hours(1), hel), false},
        {"candidate_fullvpn_issue_v1@fi-hel", issue("42", std::chrono::hours(1), hel), true},
        {"cached_fullvpn_issue_v1@nl-ams", issue("42", std::chrono::hours(1), hel), false},
        {"candidate_fullvpn_issue_v1@nl-ams",
         Json{{"chat_id", "42"},
              {"stored_at", at(std::chrono::hours(1))},
              {"expires_at", at(std::chrono::hours(0))},
              {"body", Json{{"location_id", "nl-ams"}}}}
             .dump(),
         false},
        {"fullvpn_last_good_entry_v1", door("42", std::chrono::hours(13)), false},
        {"fullvpn_last_good_entry_v1@fi-hel", door("7", std::chrono::hours(1)), false},
        {"fullvpn_last_good_entry_v1@nl-ams", door("42", std::chrono::hours(1)), true},
        {"fullvpn_last_good_entry_v1@de-fra", "{not json", true},
    };
    memory->entries.emplace("vx.chat_id", std::string("42"));
    // Seeding goes straight into the map before the store is opened, so loading finds the records
    // and writeCount is still 0.
    for (const Case& c : cases) memory->entries.emplace("vx." + c.key, c.value);
    const auto storage = syncWait(container.future(userStorageProvider));
    // Lets work that loading may have left running finish before the writes are counted.
    VirtualClock::drainEvents();
    // Six of the ten records are removed, so a count of 1 means that they went in a single batch.
    EXPECT_EQ(memory->writeCount, 1) << "one write for every stale record";
    for (const Case& c : cases) EXPECT_EQ(memory->entries.count("vx." + c.key), c.kept ? 1u : 0u) << c.key;
    EXPECT_EQ(storage->account().chatId(), "42");
}

TEST(StorageProviders, TwoContainersNeverShareABackEnd) {
    auto first = std::make_shared<test::MemorySettingsBackend>();
    first->entries.emplace("vx.chat_id", std::string("1"));
    ProviderContainer one;
    useMemoryBackEnd(one, first);
    ProviderContainer two;
    two.overrideWith(clockProvider, virtualClock);
    // Replaces the store provider itself, one level above the back end. This container has no back
    // end override, so the id "2" can come only from the store opened here.
    two.overrideWith(sharedPrefsProvider, [](ProviderRef) {
        auto second = std::make_shared<test::MemorySettingsBackend>();
        second->entries.emplace("vx.chat_id", std::string("2"));
        return SettingsStore::open(second);
    });
    EXPECT_EQ(syncWait(one.future(userStorageProvider))->account().chatId(), "1");
    EXPECT_EQ(syncWait(two.future(userStorageProvider))->account().chatId(), "2") << "an overridden store still serves";
}

TEST(StorageProviders, TheDefaultBackEndIsTheProtectedDocumentOverTheApplicationsMessenger) {
    QStandardPaths::setTestModeEnabled(true);  // the plain file it takes over is a test's own
    // Declared ahead of the host and the container because both refer to it: the host takes its
    // platform side and the container gets a pointer to its app side.
    engine::Messenger messenger{std::make_shared<engine::QtUiTaskRunner>(),
                                std::make_shared<engine::ThreadTaskRunner>("host-window")};
    test::FakePreferencesHost host{messenger.platformSide()};
    // The protected document is one JSON object whose keys carry the same prefix as the entries of
    // the in-memory back end.
    host.setStoredDocument(R"({"vx.chat_id":"77"})");
    {
        // The inner scope destroys the container, and with it the providers' hold on the back end,
        // before the messenger is shut down below.
        ProviderContainer container;
        container.overrideWith(clockProvider, virtualClock);
        container.overrideWith(appMessengerProvider, [&messenger](const ProviderRef&) -> engine::BinaryMessenger* {
            return &messenger.appSide();
        });
        const auto backend = container.read(settingsBackendProvider);
        // The provider returns the interface type, so the cast is what shows which implementation
        // stands behind it.
        EXPECT_NE(dynamic_cast<WindowsSecurePreferences*>(backend.get()), nullptr);
        EXPECT_EQ(container.read(settingsBackendProvider), backend) << "one back end per container";
        const auto storage = syncWait(container.future(userStorageProvider));
        EXPECT_EQ(storage->account().chatId(), "77");
        // Opening the store and reading the account id together cost one read of the document.
        EXPECT_EQ(host.reads(), 1);
    }
    messenger.shutdown();
    QStandardPaths::setTestModeEnabled(false);
}

TEST(StorageProviders, WithoutTheApplicationsMessengerThereIsNoStore) {
    ProviderContainer container;
    container.overrideWith(clockProvider, virtualClock);
    // Neither a back end nor a messenger is supplied here. The failure has to come out of the
    // store's future, which syncWait rethrows, and not turn into an empty store.
    EXPECT_ANY_THROW(syncWait(container.future(sharedPrefsProvider)));
}

}  // namespace
}  // namespace vx
