#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/sandbox_server.h"

namespace vx::sandbox {

// How the stand-in answers one account's Full VPN configuration request for one location ("" for
// the default route).
struct IssueScript {
    // "issued", "preparing", a denial ("not_entitled", "not_allowlisted", "expired", "revoked"),
    // "auth_required", "rate_limited", "node_unavailable", "gate_off", "location_unavailable",
    // "use_default", "server_error".
    std::string status = "issued";
    int retryAfterSeconds = -1;            // with "rate_limited"; -1 sends no header
    std::chrono::milliseconds delay{0};    // a slow answer
    // The node's address: on loopback the echo servers see 127.0.0.1, so that address makes the
    // expected exit match and any other loopback address makes it a wrong exit.
    std::string server = "127.0.0.1";
    int port = 8443;
    std::vector<std::pair<std::string, int>> reserves;
    // The access expiry the issued configuration names ("expires_at"), in days from the day of the
    // answer (demo_calendar.h); none leaves it out.
    std::optional<int> expiresInDays;
};

// The Full VPN configuration endpoints and the liveness path, for the demo accounts. Scripts may
// be changed while it serves; every answer reads the script of the moment.
class FullVpnIssuer {
public:
    using AccountOf = std::function<std::string(const RecordedRequest&)>;

    explicit FullVpnIssuer(AccountOf accountOf);

    void script(const std::string& account, const std::string& location, IssueScript script);
    void serve(SandboxServer& server);

    // The issued body the stand-in sends for a script.
    static std::string issuedBody(const IssueScript& script, const std::string& location);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vx::sandbox
