#pragma once

#include <map>
#include <memory>

#include <QCoro/QCoroTask>

#include "app/connection/cues/sound_player.h"
#include "app/providers/provider_container.h"

namespace vx {

// The connection's sounds. One player per kind, made when that kind is first played and kept;
// nothing is made or played while sounds are off. A failure of a player is logged
// ("[task_error.v1] sound play audio/vpn_connect.mp3 failed: ...") and goes no further: a sound
// that cannot play is simply not heard. UI thread only.
class AudioManager {
public:
    explicit AudioManager(SoundPlayerFactory makePlayer = {}) : _makePlayer(std::move(makePlayer)) {}

    // The process's one manager; the entry hands it the real players.
    static const std::shared_ptr<AudioManager>& instance();
    void setPlayerFactory(SoundPlayerFactory makePlayer) { _makePlayer = std::move(makePlayer); }

    bool enabled() const { return _enabled; }
    // Only stores the switch.
    QCoro::Task<> init(bool enabled);
    // Switching off stops every player made so far; switching on plays nothing.
    QCoro::Task<> setEnabled(bool enabled);

    // Callers do not wait for these.
    QCoro::Task<> playVpnConnect() { return _play(SfxKind::vpnConnect); }
    QCoro::Task<> playVpnDisconnect() { return _play(SfxKind::vpnDisconnect); }
    QCoro::Task<> playButtonTap() { return _play(SfxKind::buttonTap); }

private:
    QCoro::Task<> _play(SfxKind kind);

    SoundPlayerFactory _makePlayer;
    bool _enabled = true;
    std::map<SfxKind, std::unique_ptr<SoundPlayer>> _players;
};

extern const Provider<std::shared_ptr<AudioManager>> audioManagerProvider;

}  // namespace vx
