#pragma once

#include <stdexcept>

#include "app/providers/provider_container.h"
#include "engine/binary_messenger.h"

namespace vx {

// The application's end of the channels to the native host. The entry overrides it with the
// engine's messenger before anything reads it; tests override it with their own.
extern const Provider<engine::BinaryMessenger*> appMessengerProvider;

}  // namespace vx
