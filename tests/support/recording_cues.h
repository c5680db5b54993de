#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/connection/cues/sound_player.h"
#include "app/connection/cues/snack_bar_messenger.h"

namespace vx::test {

// What the user would have heard and seen, in order: "play audio/vpn_connect.mp3",
// "stop audio/vpn_connect.mp3", "clear", "show VPN подключён".
struct CueLog {
    std::vector<std::string> entries;
    // Goes up with each call of the factory, so a test can tell a reused player from a new one.
    int playersMade = 0;

    std::vector<std::string> shown() const;
    std::vector<std::string> played() const;
};

class RecordingSoundPlayer final : public SoundPlayer {
public:
    RecordingSoundPlayer(std::shared_ptr<CueLog> log, SfxKind kind) : _log(std::move(log)), _kind(kind) {}
    void stop() override;
    void play(std::string_view assetPath) override;

private:
    std::shared_ptr<CueLog> _log;
    // Used for the entry of stop; play logs the path it is given.
    SfxKind _kind;
};

SoundPlayerFactory recordingPlayers(std::shared_ptr<CueLog> log);

class RecordingSnackBars final : public SnackBarMessenger {
public:
    explicit RecordingSnackBars(std::shared_ptr<CueLog> log) : _log(std::move(log)) {}
    void clearSnackBars() override;
    void showSnackBar(const SnackBarNotice& notice) override;

    // The whole notices, where the log has just their text; clearing the snack bars does not empty
    // this list.
    std::vector<SnackBarNotice> notices;

private:
    std::shared_ptr<CueLog> _log;
};

}  // namespace vx::test
