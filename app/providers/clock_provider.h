#pragma once

#include <memory>

#include "app/providers/provider_container.h"
#include "app/foundation/time/real_clock.h"

namespace vx {

// The clock every service takes its time from; tests override it with a VirtualClock.
extern const Provider<std::shared_ptr<Clock>> clockProvider;

}  // namespace vx
