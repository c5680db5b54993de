/*
 * Answers the demo's HTTP requests from state and scripts kept in memory. The constructor makes
 * the shared state and an issuer that asks it who a request belongs to, and scriptLocations tells
 * that issuer what to answer per account and location. serve then registers the routes on a
 * server. The redeem route opens a session, and later requests are matched to their account
 * through it. Handlers share one state, so several servers can serve the same sessions.
 */
#include "sandbox/demo_backend.h"

#include "bounded_input/bounded_json.h"
#include "sandbox/client_features.h"
#include "sandbox/demo_account_api.h"
#include "sandbox/demo_calendar.h"
#include "sandbox/demo_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vx::sandbox {
namespace {

using nlohmann::ordered_json;

// The flag decides whether the singbox-sub route hands out a configuration or answers 403
// no_subscription.
struct DemoAccount {
    bool subscribed;
};

// Built on the first call, which the language makes thread-safe for a local static, and constant
// afterwards, so handlers read it without a lock.
const std::map<std::string, DemoAccount>& accounts() {
    static const std::map<std::string, DemoAccount> table{
        {"700100200", {true}},
        {"700100201", {false}},
    };
    return table;
}

} // namespace


namespace {

Answer json(int status, const ordered_json& body) { return Answer{status, body.dump(), "application/json", {}}; }

Answer unauthorized() { return json(401, {{"ok", false}, {"error", "unauthorized"}}); }

Answer redeem(DemoState& state, const RecordedRequest& request) {
    // A body that does not decode becomes JSON null, which fails is_object below, so a bad body
    // ends as an empty code and not as an exception.
    const ordered_json body = vx::decodeBoundedJson<ordered_json>(request.body).value_or(ordered_json());
    const std::string code =
        body.is_object() && body.contains("code") && body["code"].is_string() ? body["code"].get<std::string>() : "";
    // The account API gets the first look at the code; the fixed codes below count only when it
    // returns nothing.
    if (const std::optional<Answer> answer = redeemDemoAccountCode(state, code)) return *answer;
    if (code == "333333") return json(400, {{"ok", false}, {"error", "expired"}});
    if (code == "444444") return json(400, {{"ok", false}, {"error", "used"}});
    std::string account;
    if (code == "111111") account = "700100200";
    if (code == "222222") account = "700100201";
    // No fixed code matched: "123456" passes every test above and leaves the account empty.
    if (account.empty()) return json(400, {{"ok", false}, {"error", "invalid"}});
    return json(200, {{"ok", true}, {"session", state.newSession(account)}, {"account", account}});
}

// The mode goes into both the outbound's tag and the route's final, which must name an existing
// tag: mode "smart" gives "demo-smart" in both places.
ordered_json demoSubscription(const std::string& mode) {
    return {{"log", {{"level", "warn"}}},
            {"inbounds", {{{"type", "tun"}, {"tag", "tun-in"}, {"mtu", 1400}}}},
            {"outbounds",
             {{{"type", "vless"}, {"tag", "demo-" + mode}, {"server", "127.0.0.1"}, {"server_port", 9443},
               {"uuid", "00000000-0000-4000-8000-000000000001"}},
              {{"type", "direct"}, {"tag", "direct"}},
              {{"type", "block"}, {"tag", "block"}}}},
            {"route", {{"final", "demo-" + mode}}}};
}

} // namespace

// Repeats the four demo locations the given number of times with distinct ids. With times 2 the
// result has eight entries: the four as written, then "de-fra-2" as "Frankfurt 2" and so on. Zero
// or less gives an empty list.
ordered_json demoLocations(int times) {
    const ordered_json demo = {
        {{"location_id", "de-fra"}, {"country", "DE"}, {"city", "Frankfurt"}, {"available", true}, {"default", true}},
        {{"location_id", "fi-hel"}, {"country", "FI"}, {"city", "Helsinki"}, {"available", true}, {"default", false}},
        {{"location_id", "nl-ams"}, {"country", "NL"}, {"city", "Amsterdam"}, {"available", false}, {"default", false}},
        {{"location_id", "se-sto"}, {"country", "SE"}, {"city", "Stockholm"}, {"available", true}, {"default", false}}};
    ordered_json locations = ordered_json::array();
    for (int copy = 0; copy < times; ++copy) {
        // Taken by value, because the copy is edited and then moved into the result while demo
        // must stay unchanged for the next round.
        for (ordered_json location : demo) {
            if (copy > 0) {
                const std::string number = std::to_string(copy + 1);
                location["location_id"] = location["location_id"].get<std::string>() + "-" + number;
                location["city"] = location["city"].get<std::string>() + " " + number;
                // Keeps a single default in the whole list, the one in the first copy.
                location["default"] = false;
            }
            locations.push_back(std::move(location));
        }
    }
    return {{"status", "ok"}, {"locations", std::move(locations)}};
}

// The issuer's callback captures state_, so state_ has to be initialised first, which follows the
// order of declaration in the class. The callback holds the state weakly, so the issuer does not
// keep it alive.
DemoBackend::DemoBackend()
    : state_(std::make_shared<DemoState>()),
      fullVpn_(std::make_shared<FullVpnIssuer>(
          [state = std::weak_ptr<DemoState>(state_)](const RecordedRequest& r) {
              // Once the state is gone the account is empty, which the issuer answers with 401
              // auth_required.
              const auto held = state.lock();
              return held ? held->accountOf(r) : std::string();
          })) {
    scriptLocations();
}

// The scripts are made again because a longer list brings new ids: without it "de-fra-2" would be
// listed but have no script of its own. Values below 1 count as 1.
void DemoBackend::setListTimes(int times) {
    state_->listTimes = std::max(1, times);
    scriptLocations();
}

void DemoBackend::scriptLocations() {
    // Only the subscribed account gets Full VPN, on the default route and at every location: the
    // others are refused with their own reason. The location the catalog marks unavailable
    // refuses connections.
    const std::pair<const char*, const char*> refused[] = {{"700100201", "not_entitled"},
                                                           {"700100202", "expired"},
                                                           {"700100203", "revoked"},
                                                           {"700100206", "not_entitled"}};
    // The same function feeds the locations route, so the scripted ids match the listed ones,
    // copies included.
    const ordered_json catalog = demoLocations(state_->listTimes);
    for (const auto& [account, status] : refused) {
        // The empty location is the key of the default route; the loop below adds one key per
        // listed location.
        fullVpn_->script(account, "", IssueScript{.status = status});
        for (const ordered_json& location : catalog["locations"]) {
            fullVpn_->script(account, location["location_id"].get<std::string>(), IssueScript{.status = status});
        }
    }
    // The subscribed account's configuration names when its access ends, as its entitlement does.
    const IssueScript issued{.expiresInDays = kDemoFullVpnDaysLeft};
    fullVpn_->script("700100200", "", issued);
    for (const ordered_json& location : catalog["locations"]) {
        // Availability is copied along with the location, so "nl-ams" and "nl-ams-2" both refuse.
        fullVpn_->script("700100200", location["location_id"].get<std::string>(),
                         location["available"].get<bool>() ? issued : IssueScript{.status = "location_unavailable"});
    }
    // One node is named by a host name, as most real ones are; this machine resolves it.
    IssueScript named = issued;
    named.server = kDemoNamedNode;
    // Has to follow the loop, since it replaces the script set there for the same key. Copies such
    // as "se-sto-2" keep the plain issued one.
    fullVpn_->script("700100200", "se-sto", named);
}

// Prepares the folder and then loads the store from it. With fresh set the old file is removed
// first, so keepIn finds nothing and starts empty.
void DemoBackend::keepStateIn(const std::filesystem::path& folder, bool fresh) {
    const std::filesystem::path file = folder / "demo-backend-state.json";
    std::error_code error;
    // remove returns false both for a missing file and for a failure; only the error code tells
    // them apart, and a missing file is fine here.
    if (fresh && !std::filesystem::remove(file, error) && error) {
        throw std::runtime_error("cannot remove " + file.string() + ": " + error.message());
    }
    std::filesystem::create_directories(folder, error);
    if (error) throw std::runtime_error("cannot create " + folder.string() + ": " + error.message());
    // The store in this folder lets sessions go on after a restart, so access is meant for the
    // owner alone.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    state_->keepIn(file);
}

void DemoBackend::setClientVersion(DemoClientVersion version) { state_->clientVersion = version; }

// Can be called once per server. The handlers hold their own shared pointer to the state, so it
// lives as long as any of them.
void DemoBackend::serve(SandboxServer& server) {
    std::shared_ptr<DemoState> state = state_;
    // First: its routes win over the plain ones below for the accounts and codes it adds.
    serveAccountApi(server, state);

    server.route("POST", "/api/auth/redeem", [state](const RecordedRequest& r) { return redeem(*state, r); });
    server.route("POST", "/api/auth/logout", [state](const RecordedRequest& r) {
        // revoke is false for a missing token as well as for an unknown one, so logging out twice
        // with one token gives 200 and then 401.
        return state->revoke(r) ? json(200, {{"ok", true}}) : unauthorized();
    });
    server.route("GET", "/api/user/*", [](const RecordedRequest& r) {
        const std::string id = r.path.substr(std::string("/api/user/").size());
        // Ids the account API knows are answered there; the table decides about the others.
        if (const std::optional<Answer> answer = probeDemoAccount(id)) return *answer;
        if (!accounts().count(id)) return json(404, {{"error", "not_found"}});
        return json(200, {{"id", id}, {"verified", true}});
    });
    server.route("GET", "/api/client/version", [state](const RecordedRequest&) {
        // Read at each request, so a version set after serve shows in the next answer.
        return json(200, demoClientVersion(state->clientVersion));
    });
    server.route("GET", "/api/fullvpn/locations", [state](const RecordedRequest& r) {
        if (state->accountOf(r).empty()) return unauthorized();
        return json(200, demoLocations(state->listTimes));
    });
    fullVpn_->serve(server);
    serveClientFeatures(server, [state](const RecordedRequest& r) { return state->accountOf(r); }, {"700100200"});
    server.route("GET", "/api/vpn/smart/singbox-sub/*", [state](const RecordedRequest& r) {
        const std::string account = state->accountOf(r);
        if (account.empty()) return unauthorized();
        const std::string id = r.path.substr(std::string("/api/vpn/smart/singbox-sub/").size());
        // The checks run from session to owner to subscription. Signed in as 700100201, asking for
        // 700100200 gives forbidden, and asking for its own id gives no_subscription.
        if (id != account) return json(403, {{"error", "forbidden"}});
        if (!accounts().at(account).subscribed) return json(403, {{"error", "no_subscription"}});
        Answer answer = json(200, demoSubscription(r.queryValue("mode")));
        answer.headers.emplace("x-veltrix-profile-id", "demo-profile-1");
        return answer;
    });
}

} // namespace vx::sandbox
