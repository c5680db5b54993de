#pragma once

#include <stdexcept>

#include "app/state/providers/provider_container.h"
#include "engine/binary_messenger.h"

namespace vx {

// The application's end of the channels to the native host. The entry overrides it with the
// engine's messenger before anything reads it; tests override it with their own.
inline const Provider<engine::BinaryMessenger*> appMessengerProvider{
    [](const ProviderRef&) -> engine::BinaryMessenger* {
        throw std::logic_error("the application's messenger was not handed over");
    }};

}  // namespace vx
