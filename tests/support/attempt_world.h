#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/backend/full_vpn_fetch_result.h"
#include "app/connection/attempt/full_vpn_canary_client.h"
#include "app/connection/probes/path_checks.h"
#include "app/connection/probes/probe_round.h"
#include "app/settings/storage_providers.h"
#include "app/settings/user_storage.h"
#include "tests/support/connection_world.h"

namespace vx::test {

// One scripted answer of the configuration endpoint: how long it takes and what it says.
struct ScriptedFetch {
    Clock::Duration takes = std::chrono::milliseconds(100);
    FullVpnFetchResult result;
    std::exception_ptr fails;  // thrown instead of answering
};

// A probe whose answer depends on the expected exit it was made for: an exit in `carrying` is
// seen by the echo servers, any other is a wrong exit; the liveness path answers while `alive`.
struct ScriptedNetwork {
    std::set<std::string> carrying;
    // Exits whose echo names no source: the route cannot be verified, only liveness answers.
    std::set<std::string> unverifiable;
    bool alive = true;
    Clock::Duration takes = std::chrono::milliseconds(200);
    std::vector<std::optional<std::string>> probedExits;  // what each route probe was made for
};

// The connection side with the real Full VPN attempt: scripted configuration answers, the real
// build, the real core client over the fake host, and probe rounds over a scripted network.
class AttemptWorld : public ConnectionWorld {
public:
    AttemptWorld();

    std::deque<ScriptedFetch> fetches;  // one per fetch, then `fallbackFetch`
    ScriptedFetch fallbackFetch;
    std::vector<std::optional<std::string>> fetchedLocations;
    std::shared_ptr<ScriptedNetwork> network = std::make_shared<ScriptedNetwork>();
    int cancelCalls = 0;

    std::shared_ptr<UserStorage> storage() { return run(container->future(userStorageProvider)); }

    // An issued body for a vless node at `server`:`port` with reserve doors.
    static Json issuedBody(const std::string& server, int port = 443,
                           std::vector<std::pair<std::string, int>> reserves = {});
    static FullVpnFetchResult issued(Json body) { return FullVpnFetchResult{.status = "issued", .body = std::move(body)}; }
    static FullVpnFetchResult status(std::string word) { return FullVpnFetchResult{.status = std::move(word)}; }
    // The servers the host was asked to start, in order.
    std::vector<std::string> startedServers() const;
};

}  // namespace vx::test
