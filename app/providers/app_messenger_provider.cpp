/*
 * Throws std::logic_error when read without an override, instead of handing out a null messenger.
 */
#include "app/providers/app_messenger_provider.h"

namespace vx {

const Provider<engine::BinaryMessenger*> appMessengerProvider{
    [](const ProviderRef&) -> engine::BinaryMessenger* {
        throw std::logic_error("the application's messenger was not handed over");
    }};

}  // namespace vx
