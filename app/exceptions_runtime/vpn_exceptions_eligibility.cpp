/*
 * Turns the backend's client-features answer into a verdict for one account and carries that
 * verdict to and from stored text. An answer passes through parseClientFeatures, is written with
 * encode and comes back through decode, after which allows ties it to the chat id in use. Both
 * readers give none for a wrong shape, so a malformed answer or record counts as no verdict, not
 * as a refusal.
 */
#include "app/exceptions_runtime/vpn_exceptions_eligibility.h"

#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/text/text_trim.h"
#include "app/foundation/time/iso_time.h"
#include "app/settings/user_storage.h"

namespace vx {
namespace {

// The account may arrive as a string or a whole number: 42 and "42" both give "42". Other types
// give none, which equals no expected account.
std::optional<std::string> accountText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
    return std::nullopt;
}

}  // namespace

Json VpnExceptionsEligibility::toJson() const {
    Json out = Json::object();
    out["account"] = account;
    out["enabled"] = enabled;
    out["defaults"] = defaultsOn ? "on" : "off";
    if (at) out["at"] = formatIsoUtc(*at);
    return out;
}

std::string VpnExceptionsEligibility::encode() const { return toJson().dump(); }

std::optional<VpnExceptionsEligibility> VpnExceptionsEligibility::decode(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const Json value = decodeUntrustedJson(*text).value_or(Json(Json::value_t::discarded));
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    const auto account = value.find("account");
    const auto enabled = value.find("enabled");
    if (account == value.end() || !account->is_string() || enabled == value.end() || !enabled->is_boolean()) {
        return std::nullopt;
    }
    VpnExceptionsEligibility record{.account = account->get<std::string>(), .enabled = enabled->get<bool>()};
    const auto defaults = value.find("defaults");
    // Anything but the exact string "on", a missing key included, reads as off and does not reject
    // the record.
    record.defaultsOn = defaults != value.end() && defaults->is_string() && defaults->get<std::string>() == "on";
    const auto at = value.find("at");
    // A record without a time is still valid, but refreshEligibility cannot tell its age and
    // fetches again.
    if (at != value.end() && at->is_string()) record.at = parseIsoDateTime(at->get<std::string>());
    return record;
}

bool VpnExceptionsEligibility::allows(const std::optional<std::string>& chatId) const {
    // Only the chat id is trimmed, so `account` must already be stored trimmed; the runtime
    // fetches with a trimmed id for this reason.
    return enabled && chatId && isValidChatId(*chatId) && trimmedText(*chatId) == account;
}

std::optional<VpnExceptionsEligibility> parseClientFeatures(const Json& body, const std::string& account,
                                                            std::chrono::system_clock::time_point now) {
    if (!body.is_object()) return std::nullopt;
    const auto ok = body.find("ok");
    if (ok == body.end() || !ok->is_boolean() || !ok->get<bool>()) return std::nullopt;
    const auto answered = body.find("account");
    if (answered == body.end() || accountText(*answered) != account) return std::nullopt;
    const auto features = body.find("features");
    if (features == body.end() || !features->is_object()) return std::nullopt;
    const auto exceptions = features->find("vpn_exceptions");
    // A missing or null feature is a real verdict of off and can replace a stored on. A malformed
    // one gives none, which leaves the stored record as it was.
    if (exceptions == features->end() || exceptions->is_null()) {
        return VpnExceptionsEligibility{.account = account, .enabled = false, .defaultsOn = false, .at = now};
    }
    if (!exceptions->is_object()) return std::nullopt;
    const auto enabled = exceptions->find("enabled");
    if (enabled == exceptions->end() || !enabled->is_boolean()) return std::nullopt;
    const auto defaults = exceptions->find("defaults");
    // The default counts only for an enabled feature: `enabled` false with `defaults` "on" still
    // gives off.
    const bool defaultsOn = enabled->get<bool>() && defaults != exceptions->end() && defaults->is_string() &&
                            defaults->get<std::string>() == "on";
    return VpnExceptionsEligibility{.account = account, .enabled = enabled->get<bool>(), .defaultsOn = defaultsOn, .at = now};
}

}  // namespace vx
