/*
 * Turns the text of a link into one DeepLinkAction without changing any state. parseDeepLink tries
 * the login intent first, then parses the address and picks a branch by scheme and host. The
 * branch helpers read query parameters and answer with an action or with monostate, so a caller
 * needs no error path for a bad link. Gift and store-pass links are handed on as the whole address
 * text, because their intents parse it themselves.
 */
#include "app/deep_links/deep_link.h"

#include <array>
#include <charconv>

#include "app/account/account_id.h"
#include "app/deep_links/link_address.h"
#include "app/foundation/text/text_trim.h"
#include "app/foundation/text/utf8.h"

namespace vx {
namespace {

constexpr std::array<VpnMode, 4> kModes{VpnMode::off, VpnMode::auto_, VpnMode::gamingFirst, VpnMode::vorn};
constexpr std::size_t kMaxLogWord = 64;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::optional<std::string> nonEmpty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Reads a whole signed decimal number. from_chars takes no leading plus, so it is skipped first:
// "+42" gives 42. "42x" stops before the end and an overflowing number sets an error, and both
// give none.
std::optional<std::int64_t> integer(std::string_view text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (!text.empty() && text.front() == '+') ++begin;
    const auto [at, error] = std::from_chars(begin, end, value);
    if (text.empty() || error != std::errc{} || at != end) return std::nullopt;
    return value;
}

// An absent or empty word gives the default; an unknown one gives none and the word.
std::optional<VpnMode> modeForWord(const std::optional<std::string>& word, VpnMode fallback,
                                   std::optional<std::string>& unknown) {
    if (!word || word->empty()) return fallback;
    for (VpnMode mode : kModes) {
        if (*word == token(mode)) return mode;
    }
    unknown = *word;
    return std::nullopt;
}

// Fills the account part shared by "import" and "fullvpn"; false when the id is refused.
bool readAccount(const LinkAddress& a, AccountLink& link) {
    // An empty chat counts as absent, but one that is present and not accepted refuses the whole
    // link.
    if (const std::optional<std::string> chat = nonEmpty(a.queryParameter("chat"))) {
        link.chatId = acceptedAccountId(*chat);
        if (!link.chatId) return false;
    }
    // A tg that is not a number only leaves the id out; it does not refuse the link.
    if (const std::optional<std::string> tg = a.queryParameter("tg")) link.tgId = integer(trimmedText(*tg));
    return true;
}

DeepLinkAction importLink(const LinkAddress& a) {
    AccountLink link;
    if (!readAccount(a, link)) return RefusedAccountLink{};
    if (const std::optional<std::string> tag = nonEmpty(a.queryParameter("tag")))
        link.playerTag = normalizedPlayerTag(*tag);
    // No mode word means vorn, so an import link ends up without a mode only when its word was
    // unknown.
    link.mode = modeForWord(a.queryParameter("mode"), VpnMode::vorn, link.unknownModeWord);
    return link;
}

DeepLinkAction fullvpnLink(const LinkAddress& a) {
    AccountLink link;
    if (!readAccount(a, link)) return RefusedAccountLink{};
    if (std::optional<std::string> handoff = nonEmpty(a.queryParameter("handoff"))) {
        // An overlong token is dropped on its own; the link still counts if it brings a chat or tg
        // id.
        if (handoff->size() <= kMaxHandoffTokenLength) link.handoffToken = std::move(handoff);
    }
    if (!link.chatId && !link.tgId && !link.handoffToken) return std::monostate{};
    return link;
}

DeepLinkAction modeLink(const LinkAddress& a) {
    std::optional<std::string> unknown;
    const std::optional<VpnMode> mode = modeForWord(a.queryParameter("to"), VpnMode::auto_, unknown);
    if (!mode) return UnknownModeLink{std::move(*unknown)};
    return ModeLink{*mode};
}

DeepLinkAction qaFaultLink(const LinkAddress& a) {
    static constexpr std::array<std::string_view, 13> kNames{
        "ingress",  "clearsmartcache", "capath",   "uuid", "doors", "mux", "dnsserver",
        "hy2relay", "muxproto",        "muxconns", "mtu",  "clear", "set"};
    // The order of kNames decides, not the order in the link: with "mtu=1400&mux=0" the answer is
    // mux with value 0, and mtu is not looked at.
    for (std::string_view name : kNames) {
        std::optional<std::string> value = a.queryParameter(name);
        if (!value) continue;
        QaFaultLink link{std::string(name), std::move(*value), std::nullopt, std::nullopt, std::nullopt};
        if (name == "uuid") {
            link.sni = a.queryParameter("sni");
            link.ca = a.queryParameter("ca");
        } else if (name == "doors") {
            link.alt = a.queryParameter("alt");
        }
        return link;
    }
    return std::monostate{};
}

DeepLinkAction handoffLink(const LinkAddress& a) {
    std::optional<std::string> token = nonEmpty(a.queryParameter("h"));
    if (!token || token->size() > kMaxHandoffTokenLength) return std::monostate{};
    return HandoffLink{std::move(*token)};
}

}  // namespace

// One leading # is removed before the length check, so "#abc" becomes "ABC" with 3 characters and
// passes, while "#ab" has 2 and fails. A second # is refused by the character check.
std::optional<std::string> normalizedPlayerTag(std::string_view tag) {
    std::string t = trimmedText(tag);
    for (char& c : t) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (!t.empty() && t.front() == '#') t.erase(0, 1);
    if (t.size() < 3 || t.size() > 12) return std::nullopt;
    for (char c : t) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'O');
        if (!ok) return std::nullopt;
    }
    return t;
}

std::string sanitizedLogWord(std::string_view word) {
    std::string out;
    std::size_t pos = 0;
    std::size_t count = 0;
    // The limit counts code points, not bytes, so the result can be longer than 64 bytes but no
    // character is cut in half.
    while (pos < word.size() && count < kMaxLogWord) {
        const char32_t c = nextCodePoint(word, pos);
        // Besides the ASCII and C1 controls, the Unicode line and paragraph separators are
        // replaced, as they could split a log line.
        const bool control = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
        appendUtf8(out, control ? U'?' : c);
        ++count;
    }
    return out;
}

DeepLinkAction parseDeepLink(std::string_view address, const DeepLinkHosts& hosts) {
    if (address.size() > kMaxLinkLength) return std::monostate{};
    // A login address with an unusable code goes on from here and ends as monostate, since no
    // later branch accepts it.
    if (std::optional<LoginLinkIntent> login = LoginLinkIntent::tryParse(address, hosts)) return std::move(*login);
    const std::optional<LinkAddress> a = LinkAddress::parse(address);
    if (!a) return std::monostate{};
    if (a->scheme == "https") {
        if (a->host == hosts.pay && startsWith(a->path, "/fullvpn/open")) return handoffLink(*a);
        if (a->host == hosts.site && startsWith(a->path, "/store-pass")) {
            if (auto intent = StorePassIntent::tryParse(address, hosts)) return std::move(*intent);
        }
        return std::monostate{};
    }
    if (a->scheme != "veltrix") return std::monostate{};
    if (a->host == "import") return importLink(*a);
    if (a->host == "mode") return modeLink(*a);
    if (a->host == "fullvpn") return fullvpnLink(*a);
    if (a->host == "gift-vpn") {
        if (auto intent = GiftVpnIntent::tryParse(address, hosts)) return std::move(*intent);
    } else if (a->host == "store-pass") {
        if (auto intent = StorePassIntent::tryParse(address, hosts)) return std::move(*intent);
    } else if (a->host == "qa-fault") {
        return qaFaultLink(*a);
    }
    return std::monostate{};
}

}  // namespace vx
