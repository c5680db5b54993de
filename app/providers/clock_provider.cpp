/*
 * Makes a RealClock at the first read, shared by later readers.
 */
#include "app/providers/clock_provider.h"

namespace vx {

const Provider<std::shared_ptr<Clock>> clockProvider{
    [](const ProviderRef&) -> std::shared_ptr<Clock> { return std::make_shared<RealClock>(); }};

}  // namespace vx
