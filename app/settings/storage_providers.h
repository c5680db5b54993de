#pragma once

#include <memory>

#include "app/settings/settings_store.h"
#include "app/settings/user_storage.h"
#include "app/providers/clock_provider.h"
#include "app/providers/provider_container.h"

namespace vx {

// The settings store, opened once per process over the back end installed at that moment.
extern const AsyncProvider<std::shared_ptr<SettingsStore>> sharedPrefsProvider;

// A UserStorage over the opened store; computed again whenever a screen has it reload.
extern const AsyncProvider<std::shared_ptr<UserStorage>> userStorageProvider;

}  // namespace vx
