#pragma once

#include "app/providers/provider_container.h"

namespace vx {

// True once the backend no longer accepts the stored session: the user must sign in again.
extern const StateProvider<bool> sessionRejectedProvider;

}  // namespace vx
