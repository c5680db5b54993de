// Gift and store-pass start screens: which one shows first, what each says, and that the intent
// is cleared only once the store opened or the user cancelled.
#include <gtest/gtest.h>

#include "app/foundation/async/sync_wait.h"
#include "app/screen_models/store_start_model.h"
#include "tests/app/screen_models/scripted_host.h"

namespace vx {
namespace {

// With both intents pending the gift wins; the pass gets its turn once the gift is gone, and with
// neither there is no screen. A pass without an address of its own falls back on the store's front
// page.
TEST(StoreStart, TheGiftScreenShowsFirstThenTheStorePass) {
    const GiftVpnIntent gift{"https://store.game.localhost/gift"};
    const StorePassIntent pass{std::nullopt};
    EXPECT_EQ(pendingStoreStart(gift, pass), StoreStartKind::gift);
    EXPECT_EQ(pendingStoreStart(std::nullopt, pass), StoreStartKind::storePass);
    EXPECT_EQ(pendingStoreStart(gift, std::nullopt), StoreStartKind::gift);
    EXPECT_EQ(pendingStoreStart(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(storePassAddress(pass), "https://store.game.localhost/");
    EXPECT_EQ(storePassAddress({"https://store.game.localhost/pass"}), "https://store.game.localhost/pass");
}

TEST(StoreStart, OpeningTheStoreClearsTheIntentOnlyWhenItOpened) {
    // Refused is an opener that answers false, failed one that throws. The model has to treat both
    // as not opened.
    enum class Open { accepted, refused, failed };
    struct Case {
        StoreStartKind kind;
        Open open;
        bool cleared;
    };
    const std::vector<Case> cases = {
        {StoreStartKind::gift, Open::accepted, true},
        {StoreStartKind::gift, Open::refused, false},
        {StoreStartKind::storePass, Open::failed, false},
        {StoreStartKind::storePass, Open::accepted, true},
    };
    for (const Case& c : cases) {
        auto host = std::make_shared<test::ScriptedHost>();
        std::vector<std::string> opened;
        int clears = 0;
        StoreStartModel::Services services{
            .open = [&opened, &c](std::string address) -> QCoro::Task<bool> {
                opened.push_back(address);
                // The exception leaves through the task and reaches whoever awaits it, so
                // runStoreOnly has to catch it: syncWait below would otherwise throw out of the
                // test.
                if (c.open == Open::failed) throw std::runtime_error("no browser");
                co_return c.open == Open::accepted;
            },
            .clearIntent = [&clears] { ++clears; }};
        StoreStartModel model(c.kind, "https://store.game.localhost/x", services, host);
        syncWait(model.runStoreOnly());
        EXPECT_EQ(opened, std::vector<std::string>{"https://store.game.localhost/x"});
        EXPECT_EQ(clears, c.cleared ? 1 : 0);
        // A snack bar and a cleared intent exclude each other: the user is told just when the
        // intent is still there to try again.
        EXPECT_EQ(host->snacks.empty(), c.cleared);
        // Cancelling clears whatever happened before: the count goes from 1 to 2 after a store
        // that opened, and from 0 to 1 after one that did not.
        model.cancel();
        EXPECT_EQ(clears, c.cleared ? 2 : 1);
    }
}

TEST(StoreStart, ConnectOnlySaysItIsNotAvailable) {
    for (const StoreStartKind kind : {StoreStartKind::gift, StoreStartKind::storePass}) {
        auto host = std::make_shared<test::ScriptedHost>();
        int clears = 0;
        // The opener is left empty because connecting must not reach it.
        StoreStartModel model(kind, "https://store.game.localhost/", {.open = {}, .clearIntent = [&clears] { ++clears; }},
                              host);
        EXPECT_FALSE(model.noteText().has_value());
        model.connectAndOpen();
        // The second press has to find the buttons enabled and leave the same note, with the
        // intent still uncleared.
        model.connectAndOpen();
        EXPECT_EQ(model.noteText(), StoreStartTexts::of(kind).connectNote);
        EXPECT_TRUE(model.buttonsEnabled());
        EXPECT_EQ(clears, 0);
    }
    EXPECT_EQ(StoreStartTexts::of(StoreStartKind::gift).connectNote, "VX VPN пока недоступен. Можно открыть Store без VPN.");
    EXPECT_EQ(StoreStartTexts::of(StoreStartKind::storePass).storeButton, "Только открыть Store");
}

}  // namespace
}  // namespace vx
