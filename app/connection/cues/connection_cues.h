#pragma once

#include <memory>

namespace vx {

class AudioManager;
class InAppNotifier;
struct VpnState;

// What the user hears and sees when the tunnel comes up or goes away: one sound and one notice
// each. Neither waits for the sound; a sound that cannot play is logged by the audio manager.
// UI thread only.
class ConnectionCues {
public:
    ConnectionCues(std::shared_ptr<AudioManager> audio, std::shared_ptr<InAppNotifier> notices);

    // The connected tunnel's cues; its ping is shown outside gamingFirst only.
    void connected(const VpnState& state);
    void disconnected();

private:
    std::shared_ptr<AudioManager> _audio;
    std::shared_ptr<InAppNotifier> _notices;
};

}  // namespace vx
