#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/connection/cues/sfx_kind.h"

namespace vx {

// Plays one packaged sound at a time. Playing returns at once (it never waits for the end), and
// playing again restarts. Either call may throw; the caller logs it and goes on.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void stop() = 0;
    virtual void play(std::string_view assetPath) = 0;
};

// Makes the player of one kind; may answer null when sounds cannot play at all.
using SoundPlayerFactory = std::function<std::unique_ptr<SoundPlayer>(SfxKind)>;

}  // namespace vx
