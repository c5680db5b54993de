#pragma once

#include <memory>

#include "app/providers/clock_provider.h"
#include "app/providers/provider_container.h"
#include "app/settings/settings_backend.h"
#include "app/settings/settings_store.h"
#include "app/settings/user_storage.h"

namespace vx {

// The back end the settings are kept in: as on Windows, the protected document over the host's
// preferences channel (appMessengerProvider), which on its first load takes over and empties the
// plain "settings.json" of the data location. Tests override it (or sharedPrefsProvider).
extern const Provider<std::shared_ptr<SettingsBackend>> settingsBackendProvider;

// The settings store, opened once per container over settingsBackendProvider's back end.
extern const AsyncProvider<std::shared_ptr<SettingsStore>> sharedPrefsProvider;

// A UserStorage over the opened store; computed again whenever a screen has it reload.
extern const AsyncProvider<std::shared_ptr<UserStorage>> userStorageProvider;

}  // namespace vx
