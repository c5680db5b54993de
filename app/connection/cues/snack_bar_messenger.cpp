/*
 * Provides the key that links notice senders to the window's messenger.
 */
#include "app/connection/cues/snack_bar_messenger.h"

namespace vx {

const Provider<std::shared_ptr<ScaffoldMessengerKey>> scaffoldMessengerKeyProvider{
    [](const ProviderRef&) { return std::make_shared<ScaffoldMessengerKey>(); }};

}  // namespace vx
