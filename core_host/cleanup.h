#pragma once

#include "core_host/host_platform.h"

namespace vx::host {

// The maintenance switch: removes the host's DNS rule unless a running host of another logon
// session holds it, and every absent own tunnel adapter, and nothing else; logs nothing.
// Answers how many things it removed.
unsigned RunCleanup(const HostPlatform& platform);

}  // namespace vx::host
