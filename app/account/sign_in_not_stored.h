#pragma once

#include "app/settings/settings_write_failed.h"

namespace vx {

// The backend accepted the code (a one-time code is spent now), but this computer could not store
// the sign-in.
class SignInNotStored : public SettingsWriteFailed {
public:
    explicit SignInNotStored(const SettingsWriteFailed& failed)
        : SettingsWriteFailed("the accepted sign-in", failed.what(), failed.cause()) {}
};

}  // namespace vx
