// The connect button's caption and look over every status and mode, and the one-time disclosure.
#include <gtest/gtest.h>

#include "app/foundation/async/sync_wait.h"
#include "app/screen_models/connect_button.h"
#include "app/screen_models/vpn_disclosure.h"
#include "tests/app/screen_models/screen_fakes.h"

namespace vx {
namespace {

using S = ConnectionStatus;
using M = VpnMode;

// Checks the button's caption and look as plain functions of status and mode, the disclosure's
// texts as a function of the locale, and the disclosure's memory over settings kept in memory and
// a fake host. The first three tests walk through tables and share no state. The fixture tests
// call ensure repeatedly on the same settings, so what one call stores decides whether the next
// one shows the dialog.
TEST(ConnectButton, CaptionForEveryStatusAndMode) {
    struct Case {
        S status;
        M mode;
        const char* caption;
    };
    // All 20 pairs of five statuses and four modes are listed. The loop cannot notice a missing
    // pair, so a new status or mode needs its rows added by hand. Connected and reconnecting
    // ignore the mode, and error reads the same as disconnected.
    const Case cases[] = {
        {S::connecting, M::gamingFirst, "ПОДКЛЮЧАЕМ FULL VPN…"}, {S::connecting, M::vorn, "ПОДКЛЮЧАЕМ VELTRIX…"},
        {S::connecting, M::off, "ПОДКЛЮЧАЕМ…"},                 {S::connecting, M::auto_, "ПОДКЛЮЧАЕМ…"},
        {S::connected, M::gamingFirst, "ОТКЛЮЧИТЬ"},            {S::connected, M::off, "ОТКЛЮЧИТЬ"},
        {S::connected, M::vorn, "ОТКЛЮЧИТЬ"},                   {S::connected, M::auto_, "ОТКЛЮЧИТЬ"},
        {S::reconnecting, M::gamingFirst, "ОТКЛЮЧИТЬ"},         {S::reconnecting, M::off, "ОТКЛЮЧИТЬ"},
        {S::reconnecting, M::vorn, "ОТКЛЮЧИТЬ"},                {S::reconnecting, M::auto_, "ОТКЛЮЧИТЬ"},
        {S::disconnected, M::vorn, "В БОЙ"},                    {S::error, M::vorn, "В БОЙ"},
        {S::disconnected, M::gamingFirst, "ЗАПУСТИТЬ FULL VPN"}, {S::error, M::gamingFirst, "ЗАПУСТИТЬ FULL VPN"},
        {S::disconnected, M::auto_, "ЗАПУСТИТЬ AUTO"},          {S::error, M::auto_, "ЗАПУСТИТЬ AUTO"},
        {S::disconnected, M::off, "ВЫБЕРИТЕ РЕЖИМ"},            {S::error, M::off, "ВЫБЕРИТЕ РЕЖИМ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ctaLabelFor(c.status, c.mode), c.caption) << toString(c.status) << " " << toString(c.mode);
    }
}

TEST(ConnectButton, LookForEveryStatusAndMode) {
    struct Case {
        S status;
        M mode;
        // Filled by position, with two bools side by side: swapping those fields in the type would
        // still compile and silently change what the rows mean.
        ConnectButtonLook look;
    };
    // In these rows the status picks everything but the colour, and the mode picks the colour,
    // except when connected: that is green even for off. Connecting is the one status whose second
    // flag is false.
    const Case cases[] = {
        {S::connected, M::gamingFirst, {"connected", "check", true, true, "green"}},
        {S::connected, M::off, {"connected", "check", true, true, "green"}},
        {S::connecting, M::gamingFirst, {"idle", "spinner", false, false, "purple"}},
        {S::disconnected, M::gamingFirst, {"idle", "bolt", false, true, "purple"}},
        {S::reconnecting, M::gamingFirst, {"idle", "bolt", false, true, "purple"}},
        {S::error, M::gamingFirst, {"idle", "bolt", false, true, "purple"}},
        {S::disconnected, M::vorn, {"idle", "bolt", false, true, "gold"}},
        {S::disconnected, M::auto_, {"idle", "bolt", false, true, "cyan"}},
        {S::connecting, M::off, {"idle", "spinner", false, false, "dim"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connectButtonLook(c.status, c.mode), c.look) << toString(c.status) << " " << toString(c.mode);
    }
}

TEST(VpnDisclosureTexts, RussianOnlyForRussianLocales) {
    // The language decides and not the country: ru_UA gets the Russian texts, uk_UA the English
    // ones.
    const std::pair<const char*, bool> cases[] = {
        {"ru_RU", true}, {"ru_UA", true}, {"uk_UA", false}, {"be_BY", false}, {"en_US", false}, {"kk_KZ", false}};
    for (const auto& [name, russian] : cases) {
        const VpnDisclosureTexts texts = vpnDisclosureTextsFor(QLocale(QString::fromLatin1(name)));
        EXPECT_EQ(texts.title, russian ? "VXVPN использует VPN-подключение" : "VXVPN uses a VPN connection") << name;
        EXPECT_EQ(texts.accept, russian ? "Продолжить" : "Continue") << name;
        EXPECT_EQ(texts.decline, russian ? "Отмена" : "Cancel") << name;
        EXPECT_TRUE(texts.privacyAddress.starts_with("https://")) << name;
        EXPECT_TRUE(texts.privacyAddress.ends_with("/privacy/")) << name;
    }
}

class VpnDisclosureTest : public ::testing::Test {
protected:
    test::MemorySettings settings;
    std::shared_ptr<test::FakeHost> host = std::make_shared<test::FakeHost>();
    CancellationSource screen;

    // Each call gets the same storage, token and host, so a second call in a test stands for a
    // later connect on the same device.
    bool ensure() { return syncWait(VpnDisclosure::ensureAccepted(settings.source(), screen.token(), host, QLocale("ru_RU"))); }
};

TEST_F(VpnDisclosureTest, AcceptedOnceNeverAsksAgain) {
    // One answer is scripted for two calls: the second true has to come from the stored
    // acceptance, as the single recorded disclosure confirms.
    host->answers = {true};
    EXPECT_TRUE(ensure());
    EXPECT_TRUE(settings.storage->device().vpnDisclosureAccepted());
    EXPECT_TRUE(ensure());
    EXPECT_EQ(host->disclosures.size(), 1u);
}

TEST_F(VpnDisclosureTest, DeclinedStoresNothingAndAsksAgain) {
    host->answers = {false, false};
    EXPECT_FALSE(ensure());
    EXPECT_FALSE(settings.storage->device().vpnDisclosureAccepted());
    EXPECT_FALSE(ensure());
    EXPECT_EQ(host->disclosures.size(), 2u);
}

TEST_F(VpnDisclosureTest, GoneScreenOrUnreadableSettingsShowNoDialog) {
    screen.cancel();
    EXPECT_FALSE(ensure());
    settings.readFails = true;
    // The screen is still cancelled here, yet the read error must come out as an exception and not
    // be hidden behind the false that a gone screen gives.
    EXPECT_THROW(ensure(), std::runtime_error);
    EXPECT_TRUE(host->disclosures.empty());
}

TEST_F(VpnDisclosureTest, AStoreWriteFailureIsNoAcceptance) {
    host->answers = {true};
    settings.backend->failWrites = true;
    // The user agreed, but the write failed: the error reaches the caller, and the acceptance must
    // not linger in the loaded settings either.
    EXPECT_ANY_THROW(ensure());
    EXPECT_FALSE(settings.storage->device().vpnDisclosureAccepted());
}

}  // namespace
}  // namespace vx
