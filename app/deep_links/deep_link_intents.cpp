/*
 * Decides whether an address is a login, gift or store-pass link and extracts the part a screen
 * needs. Each tryParse parses the text afresh, checks scheme, host and path, then the parameters,
 * and gives none at the first required thing that does not fit. Store addresses inside a link pass
 * through isOfficialStoreAddress before they are handed on. The three providers start out empty
 * and hold an intent once something sets it.
 */
#include "app/deep_links/deep_link_intents.h"

#include "app/deep_links/link_address.h"
#include "app/foundation/text/text_trim.h"

namespace vx {
namespace {

constexpr std::size_t kMaxCodeLength = 128;

bool isCodeChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool isCode(std::string_view code) {
    if (code.empty() || code.size() > kMaxCodeLength) return false;
    for (char c : code) {
        if (!isCodeChar(c)) return false;
    }
    return true;
}

// The fragment's "t": the first part named exactly "t"; a wrongly encoded value ends the search.
std::optional<std::string> fragmentCode(std::string_view fragment) {
    if (fragment.empty()) return std::nullopt;
    while (true) {
        // With "x=1&t=abc" the first part is "x=1", which is cut off together with its ampersand,
        // and the second gives "abc". The first t wins over later ones.
        const std::size_t amp = fragment.find('&');
        const std::string_view part = fragment.substr(0, amp);
        const std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && eq != 0 && part.substr(0, eq) == "t") {
            return percentDecode(part.substr(eq + 1));
        }
        if (amp == std::string_view::npos) return std::nullopt;
        fragment.remove_prefix(amp + 1);
    }
}

bool isLoginAddress(const LinkAddress& a, const DeepLinkHosts& hosts) {
    if (a.scheme == "veltrix") return a.host == "login";
    // The slash matters: "/login/x" belongs to the login page, "/loginx" does not.
    return a.scheme == "https" && a.host == hosts.site && (a.path == "/login" || a.path.rfind("/login/", 0) == 0);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::optional<std::string> nonEmpty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<LoginLinkIntent> LoginLinkIntent::tryParse(std::string_view address, const DeepLinkHosts& hosts) {
    const std::optional<LinkAddress> a = LinkAddress::parse(address);
    if (!a || !isLoginAddress(*a, hosts)) return std::nullopt;
    // Fragment, t and code are asked in turn, and the first that yields a value is final: if
    // isCode then refuses it, the later ones are not tried.
    std::optional<std::string> code = fragmentCode(a->fragment);
    if (!code) code = a->queryParameter("t");
    if (!code) code = a->queryParameter("code");
    // No code becomes empty text, which isCode refuses.
    const std::string trimmed = code ? trimmedText(*code) : std::string();
    if (!isCode(trimmed)) return std::nullopt;
    return LoginLinkIntent{trimmed};
}

std::string LoginLinkIntent::extractCode(std::string_view text, const DeepLinkHosts& hosts) {
    const std::string trimmed = trimmedText(text);
    if (const auto intent = tryParse(trimmed, hosts)) return intent->code;
    // A bare prefix with no code character after it is passed over: "VX-: VX-a1b2." gives
    // "VX-a1b2", with the prefix kept and the full stop left out.
    for (std::size_t at = trimmed.find("VX-"); at != std::string::npos; at = trimmed.find("VX-", at + 1)) {
        std::size_t end = at + 3;
        while (end < trimmed.size() && isCodeChar(trimmed[end])) ++end;
        if (end > at + 3) return trimmed.substr(at, end - at);
    }
    // This fallback has not passed isCode, so a caller can receive any text here, even an empty
    // one.
    return trimmed;
}

bool isOfficialStoreAddress(std::string_view address, const DeepLinkHosts& hosts) {
    const std::optional<LinkAddress> a = LinkAddress::parse(address);
    // The host must match exactly, so sub-domains are refused, and with no store host configured
    // no address qualifies.
    return a && a->scheme == "https" && !hosts.store.empty() && a->host == hosts.store;
}

std::optional<GiftVpnIntent> GiftVpnIntent::tryParse(std::string_view address, const DeepLinkHosts& hosts) {
    const std::optional<LinkAddress> a = LinkAddress::parse(address);
    if (!a || a->scheme != "veltrix" || a->host != "gift-vpn" || !startsWith(a->path, "/start")) return std::nullopt;
    // The token must be present but is not kept; the intent carries the return address alone.
    if (!nonEmpty(a->queryParameter("token"))) return std::nullopt;
    const std::optional<std::string> returnUrl = a->queryParameter("return_url");
    if (!returnUrl || !isOfficialStoreAddress(*returnUrl, hosts)) return std::nullopt;
    return GiftVpnIntent{*returnUrl};
}

std::optional<StorePassIntent> StorePassIntent::tryParse(std::string_view address, const DeepLinkHosts& hosts) {
    const std::optional<LinkAddress> a = LinkAddress::parse(address);
    if (!a) return std::nullopt;
    const bool qualifies = (a->scheme == "veltrix" && a->host == "store-pass" && startsWith(a->path, "/start")) ||
                           (a->scheme == "https" && a->host == hosts.site && startsWith(a->path, "/store-pass"));
    if (!qualifies || !nonEmpty(a->queryParameter("token"))) return std::nullopt;
    std::optional<std::string> store = a->queryParameter("store_url");
    // return_url is read only when store_url is absent. An unofficial store_url is dropped below
    // without trying return_url, and the intent stays valid without a store.
    if (!store) store = a->queryParameter("return_url");
    if (store && !isOfficialStoreAddress(*store, hosts)) store.reset();
    return StorePassIntent{std::move(store)};
}

const StateProvider<std::optional<LoginLinkIntent>> loginLinkIntentProvider{
    [](const ProviderRef&) -> std::optional<LoginLinkIntent> { return std::nullopt; }};
const StateProvider<std::optional<GiftVpnIntent>> giftVpnIntentProvider{
    [](const ProviderRef&) -> std::optional<GiftVpnIntent> { return std::nullopt; }};
const StateProvider<std::optional<StorePassIntent>> storePassIntentProvider{
    [](const ProviderRef&) -> std::optional<StorePassIntent> { return std::nullopt; }};

}  // namespace vx
