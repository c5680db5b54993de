#pragma once

#include <functional>
#include <set>
#include <string>

#include "sandbox/sandbox_server.h"

namespace vx::sandbox {

// GET "/api/client/features" for the demo accounts: the exceptions feature is open, switched off
// by default, for the accounts in `openTo`; the others get no features; no session gets 401.
void serveClientFeatures(SandboxServer& server, std::function<std::string(const RecordedRequest&)> accountOf,
                         std::set<std::string> openTo);

} // namespace vx::sandbox
