#pragma once

#include <memory>

#include "app/state/providers/provider_container.h"
#include "app/utils/real_clock.h"

namespace vx {

// The clock every service takes its time from; tests override it with a VirtualClock.
inline const Provider<std::shared_ptr<Clock>> clockProvider{
    [](const ProviderRef&) -> std::shared_ptr<Clock> { return std::make_shared<RealClock>(); }};

}  // namespace vx
