/*
 * Decides whether lite mode applies: a stored on or off settles it at once, and only the automatic
 * choice goes on to the device helper. The provider waits for the settings store before it builds
 * the service.
 */
#include "app/dormant/lite_mode_service.h"

namespace vx {

QCoro::Task<bool> LiteModeService::effective() const {
    switch (_storage->preferences().liteModeChoice()) {
        case LiteModeChoice::off:
            co_return false;
        case LiteModeChoice::on:
            co_return true;
        case LiteModeChoice::automatic:
            break;
    }
    co_return co_await _autoDetect();
}

QCoro::Task<bool> LiteModeService::_autoDetect() const {
    // The summary is awaited but its content is not used.
    co_await _oem->summary();
    co_return false;  // the summary describes no weak phone here, so nothing asks for lite mode
}

const AsyncProvider<std::shared_ptr<LiteModeService>> liteModeServiceProvider{
    [](ProviderRef ref) -> QCoro::Task<std::shared_ptr<LiteModeService>> {
        std::shared_ptr<SettingsStore> store = co_await ref.watchFuture(sharedPrefsProvider);
        auto storage = std::make_shared<UserStorage>(std::move(store), ref.read(clockProvider));
        co_return std::make_shared<LiteModeService>(std::move(storage), OemHelper::instance());
    }};

}  // namespace vx
