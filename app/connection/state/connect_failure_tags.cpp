/*
 * Maps failure texts to short tags and to the record kept for a failed core start. Classification
 * rests on the wording alone, so a changed message can change its tag without any compile error.
 * The checks run in order and the first match wins, with a catch-all at the end of each chain.
 */
#include "app/connection/state/connect_failure_tags.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "app/connection/state/connect_failure_texts.h"

namespace vx {
namespace {

// ASCII lower case; other bytes (Cyrillic) stay as they are.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    // The lambda takes `unsigned char` because `std::tolower` is undefined for the negative values
    // a plain `char` can hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::string connectFailureTag(const ApiException& failure) {
    const std::string& text = failure.message();
    // The known messages are compared as a whole; any added word sends the text on to the "api_"
    // tags, for example "HTTP 502" to "api_http_error".
    if (text == kGenericConnectFailureMessage) {
        return "candidate_or_probe_failed";
    }
    if (text == kFullVpnUnavailableUserMessage) {
        return "fullvpn_unavailable";
    }
    if (text == accessCodeMissingMessage()) {
        return "access_code_missing";
    }
    return "api_" + classifyApiFetchMessage(text);
}

std::string classifyApiFetchMessage(std::string_view message) {
    const std::string lower = lowerAscii(message);
    if (contains(lower, "empty subscription body")) {
        return "empty_body";
    }
    if (contains(lower, "unexpected format")) {
        return "parse_format";
    }
    if (contains(lower, "did not start with [interface]")) {
        return "wg_not_ini";
    }
    // Only a leading "http " counts, so a message that mentions HTTP further on ends as
    // "network_or_timeout".
    if (lower.starts_with("http ")) {
        return "http_error";
    }
    return "network_or_timeout";
}

bool isPlatformRefusalNotCoreFault(std::string_view lowerCaseText) {
    // The entries must stay in lower case, since they are searched for in text that is already
    // lowered.
    static constexpr std::array<std::string_view, 8> kRefusals{
        "establish() returned null", "establish returned null", "vpn permission", "permission denied",
        "not prepared",              "prepare failed",          "revoked",        "always-on"};
    return std::any_of(kRefusals.begin(), kRefusals.end(),
                       [&](std::string_view refusal) { return contains(lowerCaseText, refusal); });
}

CoreStartFailureRecord classifyCoreStartFailure(std::string_view failureText) {
    const std::string lower = lowerAscii(failureText);
    // Tested before the refusals, so a text that holds both phrases is still recorded as a
    // time-out or crash.
    if (contains(lower, "did not confirm running")) {
        return CoreStartFailureRecord::startTimeoutOrCrash;
    }
    if (isPlatformRefusalNotCoreFault(lower)) {
        return CoreStartFailureRecord::nothing;
    }
    return CoreStartFailureRecord::coreCrash;
}

}  // namespace vx
