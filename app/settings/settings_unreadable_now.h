#pragma once

#include "app/foundation/async/state_error.h"

namespace vx {

// A back end's entries cannot be read at this moment (a permission, the disk, a link whose target
// is not there yet): that says nothing of what they hold, and a later try may well read them.
class SettingsUnreadableNow : public StateError {
public:
    using StateError::StateError;
};

}  // namespace vx
