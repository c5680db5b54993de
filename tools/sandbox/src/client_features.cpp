/*
 * Registers one route whose handler resolves the caller's account afresh on each request, answers
 * 401 when that is empty, and otherwise reports the account with its feature set.
 */
#include "sandbox/client_features.h"

#include <nlohmann/json.hpp>

namespace vx::sandbox {

void serveClientFeatures(SandboxServer& server, std::function<std::string(const RecordedRequest&)> accountOf,
                         std::set<std::string> openTo) {
    server.route("GET", "/api/client/features", [accountOf, openTo](const RecordedRequest& r) {
        const std::string account = accountOf(r);
        if (account.empty()) {
            return Answer{401, R"({"ok":false,"error":"unauthorized"})", "application/json", {}};
        }
        // Starts as an empty object because a default JSON value would be sent as null to an
        // account outside openTo.
        nlohmann::ordered_json features = nlohmann::ordered_json::object();
        if (openTo.count(account)) features["vpn_exceptions"] = {{"enabled", true}, {"defaults", "off"}};
        const nlohmann::ordered_json body = {{"ok", true}, {"account", account}, {"features", features}};
        return Answer{200, body.dump(), "application/json", {}};
    });
}

} // namespace vx::sandbox
