/*
 * Reads the profile and partner answers out of JSON into plain records. The helpers at the top set
 * how strict a read is: flags and texts fall back or convert, while whole numbers, objects and
 * lists throw std::invalid_argument on a value of the wrong kind. A throw abandons the whole
 * record, whereas a list entry that is no object is merely skipped. Only referralHistoryFromJson()
 * checks that it was given an object in the first place.
 */
#include "app/account/profile_records.h"

#include <cmath>
#include <stdexcept>

#include "app/foundation/json/json.h"

namespace vx {
namespace {

// The pointer leads into object itself, so it is good only while that lives unchanged. Null means
// the key is missing; a key that holds JSON null gives a pointer to that null.
const Json* member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Only the JSON literal true counts: 1, "true", null and a missing key are all false, without a
// throw.
bool isTrue(const Json& object, const char* key) {
    const Json* v = member(object, key);
    return v && v->is_boolean() && v->get<bool>();
}

// A value that is not text is written out as JSON rather than refused: 11 becomes "11". An empty
// string is still a value, so a caller's value_or() default applies only to a missing key or null.
std::optional<std::string> textOrNone(const Json& object, const char* key) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return std::nullopt;
    return v->is_string() ? v->get<std::string>() : v->dump();
}

// The fallback stands in for a missing key or null only. A number in quotes throws, and so does
// 5.0, which is parsed as floating point.
std::int64_t integer(const Json& object, const char* key, std::int64_t fallback) {
    const Json* v = member(object, key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_number_integer()) throw std::invalid_argument(std::string(key) + " is no integer");
    return v->get<std::int64_t>();
}

const Json& objectOrEmpty(const Json& object, const char* key) {
    // Static because a reference is returned: a local object would be gone before the caller reads
    // it.
    static const Json kEmpty = Json::object();
    const Json* v = member(object, key);
    if (!v || v->is_null()) return kEmpty;
    if (!v->is_object()) throw std::invalid_argument(std::string(key) + " is no object");
    return *v;
}

// Stricter than objectOrEmpty(): only a missing key gives the empty list, while null is no list
// and throws.
const Json& listOrEmpty(const Json& object, const char* key) {
    static const Json kEmpty = Json::array();
    const Json* v = member(object, key);
    if (!v) return kEmpty;
    if (!v->is_array()) throw std::invalid_argument(std::string(key) + " is no list");
    return *v;
}

}  // namespace

// The two settings lean in opposite directions: reminders are off only for an explicit false,
// marketing is on only for an explicit true. So {} gives the same values as the struct's own
// defaults.
NotificationPrefs NotificationPrefs::fromJson(const Json& object) {
    const Json* reminders = member(object, "subscription_expiry_reminders");
    return NotificationPrefs{!(reminders && reminders->is_boolean() && !reminders->get<bool>()),
                             isTrue(object, "marketing_news")};
}

DevicesResult devicesFromJson(const Json& object) {
    DevicesResult result;
    for (const Json& item : listOrEmpty(object, "devices")) {
        if (!item.is_object()) continue;
        result.items.push_back(DeviceItem{textOrNone(item, "model").value_or("Устройство"),
                                          textOrNone(item, "platform").value_or(""), textOrNone(item, "os_version"),
                                          isTrue(item, "current"), textOrNone(item, "last_seen")});
    }
    return result;
}

SubscriptionHistoryResult historyFromJson(const Json& object) {
    SubscriptionHistoryResult result;
    for (const Json& item : listOrEmpty(object, "items")) {
        if (!item.is_object()) continue;
        SubscriptionHistoryItem entry{textOrNone(item, "date").value_or(""), textOrNone(item, "event").value_or(""),
                                      textOrNone(item, "expiry")};
        // An entry that names no event is dropped; one without a date stays, with an empty date.
        if (!entry.event.empty()) result.items.push_back(std::move(entry));
    }
    return result;
}

ReferralStatus ReferralStatus::builtIn(bool ok) {
    ReferralStatus status;
    status.ok = ok;
    return status;
}

// The fallbacks repeat the member defaults in the header, so {} gives the same record as
// builtIn(true). Change a term in both places, or the two will differ.
ReferralStatus ReferralStatus::fromJson(const Json& o) {
    ReferralStatus s;
    s.programLive = isTrue(o, "program_live");
    s.role = textOrNone(o, "role").value_or("client");
    s.isSenior = isTrue(o, "is_senior");
    const Json& balances = objectOrEmpty(o, "balances");
    s.availableKopecks = integer(balances, "available_kopecks", 0);
    s.pendingKopecks = integer(balances, "pending_kopecks", 0);
    s.withdrawnKopecks = integer(balances, "withdrawn_kopecks", 0);
    s.usedForServiceKopecks = integer(balances, "used_for_service_kopecks", 0);
    s.onReviewKopecks = integer(balances, "on_review_kopecks", 0);
    s.directClients = integer(o, "direct_clients", 0);
    s.payingClients = integer(o, "paying_clients", 0);
    s.invitedPartners = integer(o, "invited_partners", 0);
    s.teamPayingClients = integer(o, "team_paying_clients", 0);
    const Json& senior = objectOrEmpty(o, "senior_progress");
    // Filled by position: the order must follow the members of SeniorProgress, as two swapped
    // counts would still compile.
    s.seniorProgress = SeniorProgress{integer(senior, "direct_paying_clients", 0),
                                      integer(senior, "need_direct_paying_clients", 5),
                                      integer(senior, "active_partners", 0),
                                      integer(senior, "need_active_partners", 2),
                                      integer(senior, "partners_with_sales", 0),
                                      integer(senior, "need_partners_with_sales", 2),
                                      isTrue(senior, "blocked")};
    const Json& links = objectOrEmpty(o, "links");
    s.clientUrl = textOrNone(links, "client_url");
    s.partnerUrl = textOrNone(links, "partner_url");
    s.cashoutEnabled = isTrue(o, "cashout_enabled");
    s.walletCreditEnabled = isTrue(o, "wallet_credit_enabled");
    s.cashoutMinKopecks = integer(o, "cashout_min_kopecks", 100000);
    s.directPct = integer(o, "direct_pct", 30);
    s.teamFirstPct = integer(o, "team_first_pct", 20);
    s.teamRenewalPct = integer(o, "team_renewal_pct", 10);
    s.smartKopecks = integer(o, "smart_kopecks", 9900);
    s.fullKopecks = integer(o, "full_kopecks", 14900);
    return s;
}

ReferralHistory referralHistoryFromJson(const Json& object) {
    if (!object.is_object()) throw std::invalid_argument("the referral history is no object");
    ReferralHistory history;
    history.programLive = isTrue(object, "program_live");
    const Json* items = member(object, "items");
    // Softer than listOrEmpty(): an "items" value that is no list gives an empty history, with ok
    // on and programLive kept.
    if (!items || !items->is_array()) return history;
    for (const Json& item : *items) {
        if (!item.is_object()) continue;
        const std::string type = textOrNone(item, "type").value_or("");
        // Skipped before the amount is read, so a bad amount in an entry of another type cannot
        // fail the whole history.
        if (type != "reward" && type != "adjustment") continue;
        std::int64_t amount = 0;
        if (const Json* a = member(item, "amount_kopecks"); a && !a->is_null()) {
            if (!a->is_number()) throw std::invalid_argument("amount_kopecks is no number");
            // A fraction is cut toward zero: 150.7 gives 150 and -150.7 gives -150. The bound lies
            // just under the int64 limit of about 9.223e18, so the cast below cannot overflow.
            const double d = std::trunc(a->get<double>());
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
                throw std::invalid_argument("amount_kopecks is out of range");
            // An integer is taken directly because a double is exact only up to 2^53:
            // 9007199254740993 would come back as 9007199254740992.
            amount = a->is_number_integer() ? a->get<std::int64_t>() : static_cast<std::int64_t>(d);
        }
        history.items.push_back(ReferralEvent{type, amount, textOrNone(item, "created_at").value_or(""),
                                              textOrNone(item, "level"), textOrNone(item, "state"),
                                              textOrNone(item, "source"), textOrNone(item, "reason")});
    }
    return history;
}

}  // namespace vx
