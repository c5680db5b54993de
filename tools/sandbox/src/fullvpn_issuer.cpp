/*
 * Answers Full VPN configuration requests from scripts kept per account and location. A request's
 * account comes from the callback given to the constructor; scriptFor then finds the script, and
 * answerFor turns its status into an HTTP answer, with issuedBody building the successful one. An
 * empty location stands for the default route. Handlers and issuer share the state under a mutex,
 * so scripts can be changed while requests are served.
 */
#include "sandbox/fullvpn_issuer.h"

#include "sandbox/demo_calendar.h"

#include <nlohmann/json.hpp>

#include <thread>

namespace vx::sandbox {

using nlohmann::ordered_json;

// The mutex guards scripts only; accountOf is set once in the constructor, before any route can
// call it.
struct FullVpnIssuer::State {
    AccountOf accountOf;
    std::mutex mutex;
    std::map<std::pair<std::string, std::string>, IssueScript> scripts;

    // Looks for the exact pair and does not fall back from a location to the account's default
    // script; without a match a default-made IssueScript applies. The result is a copy, so it can
    // be used after the lock is released.
    IssueScript scriptFor(const std::string& account, const std::string& location) {
        std::lock_guard lock(mutex);
        const auto found = scripts.find({account, location});
        return found == scripts.end() ? IssueScript{} : found->second;
    }
};

namespace {

Answer json(int status, const ordered_json& body) { return Answer{status, body.dump(), "application/json", {}}; }

// The script's status word picks both the HTTP code and the body. A word that matches none of the
// tests ends as the 502 at the bottom, so a misspelt script shows up as a bad gateway.
Answer answerFor(const IssueScript& script, const std::string& location) {
    // Sleeps on the caller's copy with no lock held, so other requests can still look up their
    // scripts.
    if (script.delay.count() > 0) std::this_thread::sleep_for(script.delay);
    const std::string& s = script.status;
    if (s == "issued") return Answer{200, FullVpnIssuer::issuedBody(script, location), "application/json", {}};
    if (s == "preparing") return json(200, {{"status", "preparing"}});
    if (s == "auth_required") return json(401, {{"status", "auth_required"}});
    if (s == "rate_limited") {
        Answer answer = json(429, {{"status", "rate_limited"}});
        // A negative value leaves the header out, while 0 is sent as "0".
        if (script.retryAfterSeconds >= 0) answer.headers.emplace("Retry-After", std::to_string(script.retryAfterSeconds));
        return answer;
    }
    if (s == "not_entitled" || s == "not_allowlisted" || s == "expired" || s == "revoked") return json(403, {{"status", s}});
    if (s == "use_default") return json(409, {{"status", s}});
    // Unlike the refusals above this is a 200, so a client has to read the status in the body.
    if (s == "location_unavailable") return json(200, {{"status", s}});
    // Only gate_off is renamed, to "off"; node_unavailable goes out as it is.
    if (s == "node_unavailable" || s == "gate_off") return json(404, {{"status", s == "gate_off" ? "off" : s}});
    return json(502, {{"error", "bad gateway"}});
}

} // namespace

FullVpnIssuer::FullVpnIssuer(AccountOf accountOf) : state_(std::make_shared<State>()) {
    state_->accountOf = std::move(accountOf);
}

// Replaces an earlier script for the same pair, so the last call wins.
void FullVpnIssuer::script(const std::string& account, const std::string& location, IssueScript script) {
    std::lock_guard lock(state_->mutex);
    state_->scripts[{account, location}] = std::move(script);
}

// With "de-fra" the body has node_id "demo-de-fra" and a location_id; with an empty location it
// has "demo-default" and no location_id.
std::string FullVpnIssuer::issuedBody(const IssueScript& script, const std::string& location) {
    ordered_json node = {{"type", "vless"},
                         {"tag", "vx-fullvpn"},
                         {"server", script.server},
                         {"server_port", script.port},
                         {"uuid", "00000000-0000-4000-8000-00000000f011"}};
    ordered_json body = {{"status", "issued"}, {"node_id", "demo-" + (location.empty() ? std::string("default") : location)}};
    if (!location.empty()) body["location_id"] = location;
    // Left out entirely when the script sets no number of days, and otherwise counted from today
    // at the time of the request.
    if (script.expiresInDays) body["expires_at"] = demoDay(*script.expiresInDays);
    body["config"] = {{"outbounds", ordered_json::array({node, {{"type", "direct"}, {"tag", "direct"}}})}};
    ordered_json reserves = ordered_json::array();
    for (const auto& [server, port] : script.reserves) reserves.push_back({{"server", server}, {"server_port", port}});
    // Present even without reserves, as an empty array.
    body["alt_entries"] = reserves;
    return body.dump();
}

void FullVpnIssuer::serve(SandboxServer& server) {
    // The handlers hold the state themselves, so the routes keep working if the issuer is
    // destroyed before the server.
    std::shared_ptr<State> state = state_;
    server.route("GET", "/api/fullvpn/config/*", [state](const RecordedRequest& r) {
        const std::string account = state->accountOf(r);
        const std::string id = r.path.substr(std::string("/api/fullvpn/config/").size());
        if (account.empty()) return json(401, {{"status", "auth_required"}});
        // The id in the path must be the session's own account, so a valid session asking for
        // another id gets 403, and a request without a session has already got 401.
        if (id != account) return json(403, {{"status", "not_allowlisted"}});
        return answerFor(state->scriptFor(account, ""), "");
    });
    server.route("GET", "/api/fullvpn/location-config", [state](const RecordedRequest& r) {
        const std::string account = state->accountOf(r);
        if (account.empty()) return json(401, {{"status", "auth_required"}});
        const std::string location = r.queryValue("location");
        // An empty location selects the same script as the config route above.
        return answerFor(state->scriptFor(account, location), location);
    });
    // The liveness path: any answer counts; it echoes the nonce.
    server.route("GET", "/api/net/probe", [](const RecordedRequest& r) {
        return Answer{200, "ok n=" + r.queryValue("n"), "text/plain", {}};
    });
}

} // namespace vx::sandbox
