#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "sandbox/demo_state.h"
#include "sandbox/sandbox_server.h"

namespace vx::sandbox {

// The account side of the demo backend: more made-up accounts, one-time codes, promo codes,
// entitlements, devices, subscription history, notification settings and referral data.
//
// Accounts (besides 700100200 subscribed and 700100201 without subscription):
//   700100202 subscription expired      700100203 access revoked
//   700100204 needs a fresh code (the identity probe answers 401)
//   700100205 blocked (the probe answers 403)      700100206 on a trial
// Codes: "555555" signs in 700100202, "666666" 700100203, "121212" 700100206, "888888" is rate
// limited. A code of digits that is no code is taken by the client as an account id.
// Promo codes: "PROMO-GIFT" (redeemed, with a session and a message in markup), "PROMO-AGAIN"
// (already used, with a session), "PROMO-NOSESSION" (redeemed for 700100201 without a session),
// "PROMO-BAD" (refused). The promo call needs the build's application token.
void serveAccountApi(SandboxServer& server, std::shared_ptr<DemoState> state);

// For the plain demo routes: the answer to a code or to an identity probe of the accounts above,
// none for the ones they handle themselves.
std::optional<Answer> redeemDemoAccountCode(DemoState& state, const std::string& code);
std::optional<Answer> probeDemoAccount(const std::string& accountId);

nlohmann::ordered_json demoClientVersion(DemoClientVersion version);

} // namespace vx::sandbox
