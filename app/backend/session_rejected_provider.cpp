/*
 * Starts the flag at false, so no rejection is assumed.
 */
#include "app/backend/session_rejected_provider.h"

namespace vx {

const StateProvider<bool> sessionRejectedProvider{[](const ProviderRef&) { return false; }};

}  // namespace vx
