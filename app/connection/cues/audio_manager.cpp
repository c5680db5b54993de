#include "app/connection/cues/audio_manager.h"

namespace vx {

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
            try {
                player->stop();
            } catch (...) {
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
            _players.erase(kind);
            co_return;
        }
        player->stop();  // the same sound starts again from the beginning
        player->play(asset(kind));
    } catch (...) {
    }
}

const Provider<std::shared_ptr<AudioManager>> audioManagerProvider{
    [](const ProviderRef&) { return AudioManager::instance(); }};

}  // namespace vx
