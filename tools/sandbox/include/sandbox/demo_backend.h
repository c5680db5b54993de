#pragma once

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "sandbox/demo_state.h"
#include "sandbox/fullvpn_issuer.h"
#include "sandbox/sandbox_server.h"

namespace vx::sandbox {

// The host name of the node issued at "se-sto": the machine's own name for its loopback address.
inline constexpr const char* kDemoNamedNode = "localhost";

// Made-up accounts, codes and locations behind the backend calls, for the run command and for
// tests that want a whole backend rather than scripted answers.
//
// Codes: "111111" signs in account "700100200" (active subscription, the only one issued Full VPN),
// "222222" account "700100201" (no subscription), "333333" is expired, "444444" already used.
// More accounts, codes, promo codes, entitlements, profile and referral data: demo_account_api.h.
// One set of sessions shared by every server it serves (the main address and the direct origin).
// The demo's Full VPN locations as the catalog endpoint answers them, `times` over: the copies'
// ids and cities carry their number, and only the first "de-fra" is the default.
nlohmann::ordered_json demoLocations(int times = 1);

class DemoBackend {
public:
    DemoBackend();
    void serve(SandboxServer& server);
    // Keeps the sessions and the accounts' settings in `folder` across restarts; `fresh` forgets
    // what an earlier run left there. Throws std::runtime_error when the folder's store cannot be
    // read or written.
    void keepStateIn(const std::filesystem::path& folder, bool fresh);
    void setClientVersion(DemoClientVersion version);
    // Serves every demo list `times` times over (at least once): the copies of a location are
    // locations of their own, issued as the original is.
    void setListTimes(int times);
    // The Full VPN configuration endpoints over the same sessions; scripts per account and location.
    FullVpnIssuer& fullVpn() { return *fullVpn_; }

private:
    void scriptLocations();

    std::shared_ptr<struct DemoState> state_;
    std::shared_ptr<FullVpnIssuer> fullVpn_;
};

} // namespace vx::sandbox
