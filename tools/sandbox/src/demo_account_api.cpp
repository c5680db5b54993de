/*
 * Answers the account endpoints from constant tables keyed by account id, turning their day
 * offsets into dates for each answer. The shared DemoState holds what can change: sessions, stored
 * notification settings and the list multiplier. Apart from the promo call, which refuses a
 * request that brings an Authorization header, each route first resolves the request to an account
 * and answers 401 when there is none. The redeem and probe functions open no route; they return no
 * answer for a code or id they do not know, leaving it to their caller.
 */
#include "sandbox/demo_account_api.h"

#include <map>
#include <optional>
#include <vector>

#include "bounded_input/bounded_json.h"
#include "sandbox/demo_calendar.h"
#include "veltrix/build_settings.h"

namespace vx::sandbox {
namespace {

using nlohmann::ordered_json;

Answer json(int status, const ordered_json& body) { return Answer{status, body.dump(), "application/json", {}}; }

struct Entitlement {
    const char* tier;
    bool active;
    // Negative lies in the past; none becomes an explicit null in the answer.
    std::optional<int> expiresInDays;  // from the day of the answer (demo_calendar.h)
    // Empty when not revoked, never a null pointer, because entitlementBody reads its first
    // character.
    const char* revocationReason;
};

// Being listed here also makes an id pass probeDemoAccount, so a new row opens the identity probe
// as well. An account that is inactive with a future expiry and a reason reads as revoked, while
// one inactive at -30 reads as expired.
const std::map<std::string, Entitlement>& entitlements() {
    static const std::map<std::string, Entitlement> table{
        {"700100200", {"fullVpn", true, kDemoFullVpnDaysLeft, ""}},
        {"700100201", {"none", false, std::nullopt, ""}},
        {"700100202", {"fullVpn", false, -30, ""}},
        {"700100203", {"fullVpn", false, kDemoFullVpnDaysLeft, "refund"}},
        {"700100204", {"gameAccelerator", true, kDemoFullVpnDaysLeft, ""}},
        {"700100206", {"trial", true, kDemoTrialDaysLeft, ""}},
    };
    return table;
}

// One entry of an account's subscription history, its days counted as the entitlement's.
struct HistoryEvent {
    const char* event;
    // Offset from the day of the answer, so 0 is today and -120 is 120 days ago. The trial of
    // 700100206 starts at 5 - 7 = -2 and ends at 5, which keeps it a seven-day trial still
    // running.
    int day;
    std::optional<int> expiryDay;
};

// Every event the client labels appears in one account's history; the account without a
// subscription has none, so the empty history can be seen too.
const std::map<std::string, std::vector<HistoryEvent>>& histories() {
    static const std::map<std::string, std::vector<HistoryEvent>> table{
        {"700100200",
         {{"ACCOUNT_CONNECTED", -120, std::nullopt},
          {"TRIAL_STARTED", -120, kDemoTrialDaysLeft - 120},
          {"TRIAL_EXPIRED", kDemoTrialDaysLeft - 120, std::nullopt},
          {"FULL_ACTIVATED", -60, -30},
          {"FULL_RENEWED", -30, kDemoFullVpnDaysLeft}}},
        {"700100202",
         {{"SMART_ACTIVATED", -150, -120},
          {"SMART_RENEWED", -120, -90},
          {"FULL_ACTIVATED", -90, -60},
          {"FULL_RENEWED", -60, -30},
          {"ENTITLEMENT_EXPIRED", -30, std::nullopt}}},
        {"700100203", {{"ACCOUNT_CONNECTED", -40, std::nullopt}, {"FULL_ACTIVATED", -30, kDemoFullVpnDaysLeft}}},
        {"700100206",
         {{"ACCOUNT_CONNECTED", kDemoTrialDaysLeft - 7, std::nullopt},
          {"TRIAL_STARTED", kDemoTrialDaysLeft - 7, kDemoTrialDaysLeft}}},
    };
    return table;
}

std::string bearerAccount(DemoState& state, const RecordedRequest& request) { return state.accountOf(request); }

Answer unauthorized() { return json(401, {{"ok", false}, {"error", "unauthorized"}}); }

// Nothing here records that a code was used, so the same code gives the same status each time,
// with a new session where one is included. Once past the two header checks every outcome is a
// 200, and the client has to tell them apart by "status".
Answer promoRedeem(DemoState& state, const RecordedRequest& request) {
    if (request.header("X-App-Token") != VX_PROMO_APP_TOKEN) return json(403, {{"status", "forbidden"}});
    if (request.hasHeader("Authorization")) return json(400, {{"status", "unexpected_session"}});
    // A body that does not decode becomes null, and a missing or non-string code becomes "". Both
    // end at the "invalid" answer. The contains test must come before the lookup, since indexing a
    // const object by an absent key is not allowed.
    const ordered_json body = vx::decodeBoundedJson<ordered_json>(request.body).value_or(ordered_json());
    const std::string code =
        body.is_object() && body.contains("code") && body["code"].is_string() ? body["code"].get<std::string>() : "";
    if (code == "PROMO-GIFT") {
        return json(200, {{"status", "redeemed"},
                          {"account", "700100201"},
                          {"session", state.newSession("700100201")},
                          {"message", "<b>Подарок</b> активирован: 7 дней Full VPN"}});
    }
    if (code == "PROMO-AGAIN") {
        return json(200, {{"status", "already_used"},
                          {"account", "700100206"},
                          {"session", state.newSession("700100206")},
                          {"message", "<i></i>"}});
    }
    if (code == "PROMO-NOSESSION") return json(200, {{"status", "redeemed"}, {"account", "700100201"}});
    return json(200, {{"status", "invalid"}});
}

// An account outside the table gets a short body without issue or expiry dates, rather than an
// error.
ordered_json entitlementBody(const std::string& account) {
    const auto it = entitlements().find(account);
    if (it == entitlements().end()) return {{"chat_id", account}, {"tier", "none"}, {"active", false}};
    const Entitlement& e = it->second;
    ordered_json body{{"chat_id", account}, {"tier", e.tier}, {"active", e.active}, {"issued_at", demoDay(-120)}};
    body["expires_at"] = e.expiresInDays ? ordered_json(demoDay(*e.expiresInDays)) : ordered_json(nullptr);
    // The key is left out altogether when there is no reason, unlike "expires_at", which is
    // present as null.
    if (*e.revocationReason) body["revocation_reason"] = e.revocationReason;
    return body;
}

// Builds two devices per copy. With times = 2 the list is "Desktop", a phone without a model,
// "Desktop 2" and "Android 2"; only the very first is marked current, so the list never shows two
// current devices.
ordered_json devicesBody(const std::string& account, int times) {
    ordered_json devices = ordered_json::array();
    for (int copy = 0; copy < times; ++copy) {
        ordered_json desktop{{"model", "Desktop"}, {"platform", "windows"}, {"os_version", "10.0.19045"},
                             {"current", copy == 0}, {"last_seen", "2026-12-01T10:00:00Z"}};
        ordered_json phone{{"platform", "android"}, {"os_version", "14"}, {"current", false}};
        if (copy > 0) {
            const std::string number = std::to_string(copy + 1);
            desktop["model"] = "Desktop " + number;
            phone["model"] = "Android " + number;
        }
        devices.push_back(std::move(desktop));
        devices.push_back(std::move(phone));
    }
    return {{"devices", std::move(devices)}, {"account", account}};
}

ordered_json historyBody(const std::string& account, int times) {
    ordered_json items = ordered_json::array();
    const auto it = histories().find(account);
    if (it == histories().end()) return {{"items", items}};
    // Each copy lies a year before the one after it; events of one day keep their order by the hour.
    for (int copy = times - 1; copy >= 0; --copy) {
        // With times = 2 the first pass shifts by -365, turning day -120 into -485, and the last
        // pass shifts by 0, so the list runs from oldest to newest and ends with the unshifted
        // history.
        const int shift = -365 * copy;
        int hour = 9;
        for (const HistoryEvent& e : it->second) {
            // The hour restarts at 9 for each copy: two events on day -120 get 09:00 and 10:00.
            // The longest history has five events and reaches 13:00; one with more than fifteen
            // would run past hour 23.
            ordered_json item{{"date", demoDay(e.day + shift, hour++)}, {"event", e.event}};
            if (e.expiryDay) item["expiry"] = demoDay(*e.expiryDay + shift);
            items.push_back(std::move(item));
        }
    }
    return {{"items", items}};
}

// Amounts are whole kopecks, so 150000 is 1500 roubles. The count under "senior_progress" repeats
// "paying_clients" and should change with it.
ordered_json referralStatusBody() {
    return {{"program_live", true},
            {"role", "partner"},
            {"balances", {{"available_kopecks", 150000}, {"pending_kopecks", 2500}}},
            {"direct_clients", 7},
            {"paying_clients", 3},
            {"senior_progress", {{"direct_paying_clients", 3}}},
            {"links", {{"client_url", "https://veltrix.localhost/r/c-demo"}, {"partner_url", "https://veltrix.localhost/r/p-demo"}}},
            {"cashout_enabled", true}};
}

ordered_json referralHistoryBody(int times) {
    ordered_json items = ordered_json::array();
    for (int copy = 0; copy < times; ++copy) {
        // The copy number is worked into the amounts so that repeated rows can be told apart: the
        // second copy has 4471 and -501. The dates are fixed and repeat.
        items.push_back({{"type", "reward"}, {"amount_kopecks", 4470 + copy}, {"created_at", "2026-11-02T12:00:00Z"},
                         {"level", "direct"}});
        items.push_back({{"type", "adjustment"}, {"amount_kopecks", -500 - copy}, {"created_at", "2026-11-05T12:00:00Z"},
                         {"reason", "refund"}});
    }
    return {{"program_live", true}, {"items", std::move(items)}};
}

} // namespace

// Each accepted code opens a new session and stays valid for the next call. The rate-limited code
// is answered before the lookup and opens none.
std::optional<Answer> redeemDemoAccountCode(DemoState& state, const std::string& code) {
    static const std::map<std::string, std::string> codes{
        {"555555", "700100202"}, {"666666", "700100203"}, {"121212", "700100206"}};
    if (code == "888888") return json(429, {{"ok", false}, {"error", "rate_limited"}});
    const auto it = codes.find(code);
    if (it == codes.end()) return std::nullopt;
    return json(200, {{"ok", true}, {"session", state.newSession(it->second)}, {"account", it->second}});
}

std::optional<Answer> probeDemoAccount(const std::string& accountId) {
    // These two ids must be tested before the table lookup: 700100204 has an entitlement row and
    // would otherwise be answered 200 as verified.
    if (accountId == "700100204") return json(401, {{"error", "fresh_code_required"}});
    if (accountId == "700100205") return json(403, {{"error", "forbidden"}});
    if (entitlements().count(accountId)) return json(200, {{"id", accountId}, {"verified", true}});
    return std::nullopt;
}

// An optional update has a latest version above the minimum (0.4.15 against 0.4.0), and a required
// one has both at 0.5.0. The current answer carries no download address.
ordered_json demoClientVersion(DemoClientVersion version) {
    switch (version) {
    case DemoClientVersion::optionalUpdate:
        return {{"latest", "0.4.15"},
                {"min_required", "0.4.0"},
                {"windows_zip_url", "https://downloads.veltrix.localhost/VXVPN-0.4.15.zip"},
                {"changelog", "Быстрее подключение"}};
    case DemoClientVersion::requiredUpdate:
        return {{"latest", "0.5.0"},
                {"min_required", "0.5.0"},
                {"windows_zip_url", "https://downloads.veltrix.localhost/VXVPN-0.5.0.zip"},
                {"changelog", "Новый протокол"}};
    case DemoClientVersion::current:
        break;
    }
    return {{"latest", "0.4.14-preview41"}, {"min_required", "0.4.0"}, {"changelog", "Demo build"}};
}

// The handlers hold the state by shared pointer, which keeps it alive as long as the server keeps
// its routes.
void serveAccountApi(SandboxServer& server, std::shared_ptr<DemoState> state) {
    server.route("POST", "/api/promo/device-redeem", [state](const RecordedRequest& r) { return promoRedeem(*state, r); });
    server.route("GET", "/api/entitlement/*", [state](const RecordedRequest& r) {
        const std::string account = bearerAccount(*state, r);
        if (account.empty()) return unauthorized();
        // The pattern guarantees the prefix, so the cut is in range. Whatever follows it must
        // equal the session's own account exactly, so one account cannot read another's
        // entitlement.
        const std::string id = r.path.substr(std::string("/api/entitlement/").size());
        if (id != account) return json(403, {{"error", "forbidden"}});
        return json(200, entitlementBody(account));
    });
    server.route("GET", "/api/profile/notifications", [state](const RecordedRequest& r) {
        const std::string account = bearerAccount(*state, r);
        if (account.empty()) return unauthorized();
        std::lock_guard lock(state->mutex);
        // Indexing creates a null entry on the first read, which is then filled with the defaults.
        // This route does not save, so reading alone does not rewrite the store file.
        auto& prefs = state->notificationPrefs[account];
        if (prefs.is_null()) prefs = {{"subscription_expiry_reminders", true}, {"marketing_news", false}};
        return json(200, prefs);
    });
    server.route("POST", "/api/profile/notifications", [state](const RecordedRequest& r) {
        const std::string account = bearerAccount(*state, r);
        if (account.empty()) return unauthorized();
        const ordered_json body = vx::decodeBoundedJson<ordered_json>(r.body).value_or(ordered_json());
        if (!body.is_object()) return json(400, {{"error", "bad_request"}});
        std::lock_guard lock(state->mutex);
        // The posted object replaces the stored one whole and is not merged: a setting left out is
        // missing from the next read. Even an empty object is kept, because only null brings the
        // defaults back.
        state->notificationPrefs[account] = body;
        // Runs under the lock taken above, as saveLocked requires, so the settings cannot change
        // while they are being saved.
        state->saveLocked();
        return json(200, {{"ok", true}});
    });
    server.route("GET", "/api/profile/devices", [state](const RecordedRequest& r) {
        const std::string account = bearerAccount(*state, r);
        // The multiplier is read on each request, so a change to it shows in the next answer.
        return account.empty() ? unauthorized() : json(200, devicesBody(account, state->listTimes));
    });
    server.route("GET", "/api/profile/history", [state](const RecordedRequest& r) {
        const std::string account = bearerAccount(*state, r);
        return account.empty() ? unauthorized() : json(200, historyBody(account, state->listTimes));
    });
    server.route("GET", "/api/referral/status", [state](const RecordedRequest& r) {
        const std::string account = bearerAccount(*state, r);
        if (account.empty()) return unauthorized();
        if (account != "700100200") return json(404, {{"error", "no_programme"}});
        return json(200, referralStatusBody());
    });
    server.route("GET", "/api/referral/history", [state](const RecordedRequest& r) {
        const std::string account = bearerAccount(*state, r);
        if (account.empty()) return unauthorized();
        // The same account test as the status route, so that both referral calls agree on who is
        // in the programme.
        if (account != "700100200") return json(404, {{"error", "no_programme"}});
        return json(200, referralHistoryBody(state->listTimes));
    });
}

} // namespace vx::sandbox
