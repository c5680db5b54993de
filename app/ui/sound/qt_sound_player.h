#pragma once

#include <filesystem>

#include "app/connection/cues/sound_player.h"

namespace vx {

// Players on Qt Multimedia over GStreamer, reading the packaged sounds from `assetsDir` (the
// stage's data/assets). Selects the GStreamer back end for the process, so call it before anything
// else touches Qt Multimedia. Where the machine has no sound output the factory makes no player.
SoundPlayerFactory qtSoundPlayers(std::filesystem::path assetsDir);

}  // namespace vx
