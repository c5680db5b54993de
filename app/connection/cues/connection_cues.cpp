/*
 * Turns a tunnel change into a sound, spawned without waiting, and a notice shown in the same
 * call.
 */
#include "app/connection/cues/connection_cues.h"

#include "app/connection/cues/audio_manager.h"
#include "app/connection/cues/in_app_notifier.h"
#include "app/connection/state/vpn_state.h"
#include "app/foundation/async/spawn.h"

namespace vx {

ConnectionCues::ConnectionCues(std::shared_ptr<AudioManager> audio, std::shared_ptr<InAppNotifier> notices)
    : _audio(std::move(audio)), _notices(std::move(notices)) {}

void ConnectionCues::connected(const VpnState& state) {
    // Zero hides the ping, because the notifier adds it to the text only from 1 up.
    const std::int64_t ping = state.mode == VpnMode::gamingFirst ? 0 : state.pingMs;
    spawn(_audio->playVpnConnect(), "connect sound");
    _notices->showVpnConnected(ping);
}

void ConnectionCues::disconnected() {
    spawn(_audio->playVpnDisconnect(), "disconnect sound");
    _notices->showVpnDisconnected();
}

}  // namespace vx
