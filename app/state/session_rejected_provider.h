#pragma once

#include "app/state/providers/provider_container.h"

namespace vx {

// True once the backend no longer accepts the stored session: the user must sign in again.
inline const StateProvider<bool> sessionRejectedProvider{[](const ProviderRef&) { return false; }};

}  // namespace vx
