#pragma once

#include "app/settings/settings_write_failed.h"

namespace vx {

// The backend accepted the code (a one-time code is spent now), but this computer could not store
// the sign-in. `previousLeft`: the session the device held before was ended first, so the device
// now holds no sign-in at all.
class SignInNotStored : public SettingsWriteFailed {
public:
    SignInNotStored(const SettingsWriteFailed& failed, bool previousLeft)
        : SettingsWriteFailed("the accepted sign-in", failed.what(), failed.cause()), _previousLeft(previousLeft) {}

    bool previousLeft() const { return _previousLeft; }

private:
    bool _previousLeft;
};

}  // namespace vx
