#pragma once

#include <string>
#include <string_view>

#include "app/providers/provider_container.h"

namespace vx {

// How restoring the stored session went at start-up.
enum class SessionRestore { missing, valid, rejected, unreachable, storageUnavailable };

// The start-up verdict the start-up gate and the account gate read.
enum class AppStartupState { readyAnonymous, readyLinked, readyReauthRequired, readyOffline };

// "SessionRestore." / "AppStartupState." + the value's name.
std::string toString(SessionRestore restore);
std::string toString(AppStartupState state);

AppStartupState startupStateFor(SessionRestore restore);

// Revalidates the stored session once per opened settings store. Every path settles the session
// bearer's restore gate exactly once, so requests waiting for the restore are released; a failure to
// read the stored account id is the provider's error.
extern const AsyncProvider<SessionRestore> sessionRestoreProvider;

// Follows the settings store, sessionRejectedProvider and sessionRestoreProvider as they change.
extern const Provider<AppStartupState> appStartupStateProvider;

}  // namespace vx
