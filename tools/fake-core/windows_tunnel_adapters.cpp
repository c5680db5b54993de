/*
 * Gives BringUp an empty body, so a "start_line" step on Windows only prints.
 */
#include "tunnel_adapters.h"

namespace fake_core {

void BringUp(const std::vector<TunnelAdapter>&, const std::filesystem::path&) {}

}  // namespace fake_core
