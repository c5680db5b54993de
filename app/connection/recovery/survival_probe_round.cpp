/*
 * The default is an empty function, so a caller must test it first: calling an empty std::function
 * throws.
 */
#include "app/connection/recovery/survival_probe_round.h"

namespace vx {

const Provider<SurvivalProbeRound> survivalProbeRoundProvider{
    [](const ProviderRef&) -> SurvivalProbeRound { return {}; }};

}  // namespace vx
