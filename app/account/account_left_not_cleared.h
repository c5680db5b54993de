#pragma once

#include "app/settings/settings_write_failed.h"

namespace vx {

// The account's session was ended (the server was told), but this computer could not clear the
// account: it reads as signed out from now on, and the next start clears what is left of it.
class AccountLeftNotCleared : public SettingsWriteFailed {
public:
    explicit AccountLeftNotCleared(const SettingsWriteFailed& failed)
        : SettingsWriteFailed("the clearing of the account left", failed.what(), failed.cause()) {}
};

}  // namespace vx
