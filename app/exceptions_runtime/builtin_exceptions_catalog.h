#pragma once

#include "app/exceptions/vpn_exceptions_catalog.h"

namespace vx {

// The services that can be kept outside the tunnel with one switch (version 1, 20 services).
const VpnExceptionsCatalog& builtinExceptionsCatalog();

}  // namespace vx
