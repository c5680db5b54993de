#pragma once

#include <filesystem>
#include <memory>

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
class DemoBackend {
public:
    DemoBackend();
    void serve(SandboxServer& server);
    // Keeps the sessions and the accounts' settings in `folder` across restarts; `fresh` forgets
    // what an earlier run left there. Throws std::runtime_error when the folder's store cannot be
    // read or written.
    void keepStateIn(const std::filesystem::path& folder, bool fresh);
    void setClientVersion(DemoClientVersion version);
    // The Full VPN configuration endpoints over the same sessions; scripts per account and location.
    FullVpnIssuer& fullVpn() { return *fullVpn_; }

private:
    std::shared_ptr<struct DemoState> state_;
    std::shared_ptr<FullVpnIssuer> fullVpn_;
};

} // namespace vx::sandbox
