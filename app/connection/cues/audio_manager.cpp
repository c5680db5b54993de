/*
 * Plays the connection sounds through players that are created on demand and kept in a map by
 * kind. Each play request checks the switch, finds or makes its player, then restarts the sound.
 * Exceptions from players end in the log, so callers see a completed task either way.
 */
#include "app/connection/cues/audio_manager.h"

#include <exception>
#include <string>

#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"

namespace vx {
namespace {

// A sound that cannot play is not heard, and not passed on either: only this line tells of it.
void logSoundFailure(std::string_view step, SfxKind kind) {
    // Call this only from inside a catch block, since the text comes from
    // std::current_exception().
    logLine(log_tags::kTaskErrorV1, "sound " + std::string(step) + " " + std::string(asset(kind)) +
                                        " failed: " + describeException(std::current_exception()));
}

}  // namespace

const std::shared_ptr<AudioManager>& AudioManager::instance() {
    static const std::shared_ptr<AudioManager> kManager = std::make_shared<AudioManager>();
    return kManager;
}

QCoro::Task<> AudioManager::init(bool enabled) {
    _enabled = enabled;
    co_return;
}

QCoro::Task<> AudioManager::setEnabled(bool enabled) {
    _enabled = enabled;
    if (!enabled) {
        for (auto& [kind, player] : _players) {
            // Caught per player, so one that fails to stop does not leave the others sounding.
            try {
                player->stop();
            } catch (...) {
                logSoundFailure("stop", kind);
            }
        }
    }
    co_return;
}

QCoro::Task<> AudioManager::_play(SfxKind kind) {
    if (!_enabled) {
        co_return;
    }
    try {
        auto& player = _players[kind];
        if (!player && _makePlayer) {
            player = _makePlayer(kind);
        }
        if (!player) {
            // The lookup by operator[] has already inserted a null entry; it is removed because
            // setEnabled calls stop() on the entries it finds.
            _players.erase(kind);
            co_return;
        }
        player->stop();  // the same sound starts again from the beginning
        player->play(asset(kind));
    } catch (...) {
        logSoundFailure("play", kind);
    }
}

const Provider<std::shared_ptr<AudioManager>> audioManagerProvider{
    [](const ProviderRef&) { return AudioManager::instance(); }};

}  // namespace vx
