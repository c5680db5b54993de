#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/connection/state/vpn_mode.h"
#include "app/deep_links/deep_link_hosts.h"
#include "app/deep_links/deep_link_intents.h"

namespace vx {

// Longest link text that is looked at; longer ones are ignored whole.
inline constexpr std::size_t kMaxLinkLength = 4096;
// Longest hand-over token that is kept.
inline constexpr std::size_t kMaxHandoffTokenLength = 512;

// Account data and a connect request handed over by the messenger bot ("import", "fullvpn").
struct AccountLink {
    std::optional<std::string> chatId;  // checked like a typed id, at most 20 digits
    std::optional<std::int64_t> tgId;
    std::optional<std::string> handoffToken;
    std::optional<std::string> playerTag;        // normalised
    std::optional<VpnMode> mode;                 // import links ask for a connection
    std::optional<std::string> unknownModeWord;  // named a mode outside the four; logged, no connect
    bool operator==(const AccountLink&) const = default;
};

// "veltrix://mode?to=..."
struct ModeLink {
    VpnMode mode;
    bool operator==(const ModeLink&) const = default;
};

// The payment page's hand-over token.
struct HandoffLink {
    std::string token;
    bool operator==(const HandoffLink&) const = default;
};

// A test switch; the first known parameter only, with the parameters that go with it ("uuid":
// "sni" and "ca"; "doors": "alt").
struct QaFaultLink {
    std::string name;
    std::string value;
    std::optional<std::string> sni;
    std::optional<std::string> ca;
    std::optional<std::string> alt;
    bool operator==(const QaFaultLink&) const = default;
};

// A mode word outside the four known ones; logged (sanitised), nothing changes.
struct UnknownModeLink {
    std::string word;
    bool operator==(const UnknownModeLink&) const = default;
};

// An account link whose id is not one sign-in would accept; shown with the invalid-code text.
struct RefusedAccountLink {
    bool operator==(const RefusedAccountLink&) const = default;
};

using DeepLinkAction = std::variant<std::monostate, LoginLinkIntent, GiftVpnIntent, StorePassIntent, AccountLink,
                                    ModeLink, HandoffLink, QaFaultLink, UnknownModeLink, RefusedAccountLink>;

// What a link asks for; monostate for a malformed, foreign or oversized link. Pure.
DeepLinkAction parseDeepLink(std::string_view address, const DeepLinkHosts& hosts);

// "TAG", "#tag" -> "TAG"; none unless digits and capitals without "O", 3 to 12 characters.
std::optional<std::string> normalizedPlayerTag(std::string_view tag);

// The word with every control character replaced by "?", at most 64 characters, for log lines.
std::string sanitizedLogWord(std::string_view word);

}  // namespace vx
