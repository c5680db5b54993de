#include "app/ui/shell/app_root.h"

#include <QPointer>

#include "app/connection/cues/audio_manager.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/settings/storage_providers.h"

namespace vx::ui {

AppRoot::AppRoot(ProviderContainer& container, QObject* parent) : QObject(parent), _container(container) {}

AppRoot::~AppRoot() {
    if (_shellStarted && _stopped) _stopped();
}

void AppRoot::setShellHooks(std::function<void()> started, std::function<void()> stopped) {
    _started = std::move(started);
    _stopped = std::move(stopped);
}

void AppRoot::_setPhase(Phase phase) {
    if (phase == _phase) return;
    _phase = phase;
    emit phaseChanged();
}

QCoro::Task<> AppRoot::run() {
    if (_running) co_return;
    _running = true;
    QPointer<AppRoot> self = this;
    _setPhase(Phase::opening);
    // A failed open is kept by the provider; a new run opens the store again over the same back end.
    _container.invalidate(sharedPrefsProvider);
    auto opened = co_await vx::settle(_container.future(sharedPrefsProvider));
    if (!self) co_return;
    if (opened.failed()) {
        _running = false;
        vx::logLine(vx::log_tags::kScreensV1, "the settings could not be opened: " + vx::describeException(opened.error()));
        _setPhase(Phase::failed);
        co_return;
    }
    bool soundOn = true;
    auto storage = co_await vx::settle(_container.future(userStorageProvider));
    if (!self) co_return;
    if (!storage.failed()) {
        soundOn = storage.take()->preferences().soundEnabled();
    } else {
        vx::logLine(vx::log_tags::kScreensV1, "the sound switch could not be read: " + vx::describeException(storage.error()));
    }
    co_await AudioManager::instance()->init(soundOn);
    if (!self) co_return;
    _running = false;
    _setPhase(Phase::running);
    if (_firstFrame && !_shellStarted) firstFrameDrawn();
}

void AppRoot::retry() {
    if (_phase != Phase::failed) return;
    vx::spawn(run(), "start-up retry");
}

void AppRoot::firstFrameDrawn() {
    _firstFrame = true;
    if (_phase != Phase::running || _shellStarted) return;
    _shellStarted = true;
    if (_started) _started();
}

}  // namespace vx::ui
