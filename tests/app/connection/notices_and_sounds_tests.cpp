/*
 * Checks the two ways a VPN change is announced to the user: short on-screen notices and sound
 * effects. The notice tests drive the notifier inside ConnectionWorld, where the settings store
 * has to be opened before anything is shown, and compare the recorded cues with the notices that
 * reached the snack bar. The sound tests build AudioManager directly on a player factory, either
 * one that records into a CueLog or one whose players fail or are missing.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/connection/cues/audio_manager.h"
#include "app/connection/cues/in_app_notifier.h"
#include "app/settings/storage_providers.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

class Notices : public ::testing::Test, protected ConnectionWorld {
protected:
    InAppNotifier& notifier() { return *container->read(inAppNotifierProvider); }
    void openStore() { run(container->future(userStorageProvider)); }
};

TEST_F(Notices, ConnectedAndDisconnectedNoticesFollowTheSwitchAndReplaceEachOther) {
    settings->clock = clock;
    // The load takes a second on the fake clock, so the first two calls below come while the store
    // is still closed.
    settings->loadTakes = std::chrono::seconds(1);
    notifier().showVpnConnected(0);
    notifier().showVpnDisconnected();
    EXPECT_TRUE(cues->entries.empty()) << "before the settings store has opened nothing is shown";

    openStore();
    // A delay of 0 is left out of the text, while 35 is added as "• 35 мс". Each notice is
    // preceded by a "clear", so a new one replaces the old instead of queuing behind it.
    notifier().showVpnConnected(0);
    notifier().showVpnConnected(35);
    notifier().showVpnDisconnected();
    EXPECT_EQ(cues->entries, (std::vector<std::string>{"clear", "show VPN подключён", "clear", "show VPN подключён • 35 мс",
                                                       "clear", "show VPN отключён — трафик идёт напрямую."}));
    // Three, not five: the two calls made before the store opened were dropped and not kept for
    // later. Index 2 is therefore the disconnected notice.
    ASSERT_EQ(snackBars->notices.size(), 3u);
    EXPECT_EQ(snackBars->notices[0].accentRgb, 0x00D66Fu);
    EXPECT_EQ(snackBars->notices[0].icon, NoticeIcon::lightningBolt);
    EXPECT_EQ(snackBars->notices[2].accentRgb, 0xB8BFD4u);
    EXPECT_EQ(snackBars->notices[2].duration, std::chrono::milliseconds(3000));
}

TEST_F(Notices, WithTheSwitchOffOnlyTheTestNoticeAppears) {
    settings->entries["vx.notify_vpn_enabled"] = false;
    openStore();
    EXPECT_FALSE(notifier().isEnabled(NotificationKind::vpn));
    notifier().showVpnConnected(10);
    notifier().showVpnDisconnected();
    // The test notice passes by the switch, which is why it is the single entry shown although two
    // VPN notices were asked for first.
    notifier().showTest();
    EXPECT_EQ(cues->shown(), (std::vector<std::string>{"Тестовое уведомление — система работает."}));
    EXPECT_EQ(snackBars->notices.back().accentRgb, 0x00E0FFu);

    // Attaching an empty value takes the messenger away, so the second test notice adds nothing
    // and the count stays at 1.
    container->read(scaffoldMessengerKeyProvider)->attach({});
    notifier().showTest();
    EXPECT_EQ(cues->shown().size(), 1u) << "no messenger attached: nothing to show on";
}

TEST(Sounds, PlayersAreMadeOnFirstUseOnlyWhileSoundsAreOnAndStopWhenTurnedOff) {
    auto log = std::make_shared<CueLog>();
    AudioManager audio(recordingPlayers(log));
    syncWait(audio.init(false));
    syncWait(audio.playVpnConnect());
    EXPECT_EQ(log->playersMade, 0) << "with sounds off no player is ever made";

    syncWait(audio.setEnabled(true));
    EXPECT_TRUE(log->entries.empty()) << "switching on plays nothing";
    syncWait(audio.playVpnConnect());
    syncWait(audio.playVpnConnect());
    syncWait(audio.playButtonTap());
    // Three plays but two players: the second connect sound uses the player made for the first,
    // and the button tap needs its own.
    EXPECT_EQ(log->playersMade, 2);
    // Turning sounds off stops both players in the order they were made, which gives the last two
    // entries of the list below.
    syncWait(audio.setEnabled(false));
    EXPECT_EQ(log->entries, (std::vector<std::string>{
                                "stop audio/vpn_connect.mp3", "play audio/vpn_connect.mp3",  // starts from the top
                                "stop audio/vpn_connect.mp3", "play audio/vpn_connect.mp3",
                                "stop audio/button_tap.mp3", "play audio/button_tap.mp3",
                                "stop audio/vpn_connect.mp3", "stop audio/button_tap.mp3",
                            }));
}

class FailingPlayer final : public SoundPlayer {
public:
    void stop() override { throw std::runtime_error("no device"); }
    void play(std::string_view) override { throw std::runtime_error("no device"); }
};

// A throwing player must not reach the caller. The failed play leaves a single line named "play",
// and turning sounds off leaves one named "stop", since the player is kept after its failure.
TEST(Sounds, APlayerThatFailsOrCannotBeMadeIsSilentButLogged) {
    LogCapture log;
    AudioManager failing([](SfxKind) { return std::make_unique<FailingPlayer>(); });
    EXPECT_NO_THROW(syncWait(failing.playVpnDisconnect()));
    EXPECT_NO_THROW(syncWait(failing.setEnabled(false)));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[task_error.v1] sound play audio/vpn_disconnect.mp3 failed: no device",
                               "[task_error.v1] sound stop audio/vpn_disconnect.mp3 failed: no device",
                           }));

    // A factory that returns null and a manager with no factory must both get through a play
    // without throwing.
    AudioManager noDevice([](SfxKind) { return std::unique_ptr<SoundPlayer>(); });
    EXPECT_NO_THROW(syncWait(noDevice.playVpnConnect()));
    AudioManager noFactory;
    EXPECT_NO_THROW(syncWait(noFactory.playButtonTap()));
}

}  // namespace
}  // namespace vx::test
