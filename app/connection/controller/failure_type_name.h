#pragma once

#include <exception>
#include <string>

namespace vx {

// The failure's class name without namespaces ("VpnCoreException"), as diagnostic lines name it;
// "unknown" for a failure that is no class.
std::string failureTypeName(const std::exception_ptr& failure);

}  // namespace vx
