/*
 * Cuts an absolute address into parts and looks up single query parameters in it. Parsing works
 * from the outside in: the scheme up to the first colon, then the fragment, query and path are
 * taken off, and what remains is the authority. Only the host is decoded at that point; path,
 * query and fragment stay raw, and a query name or value is decoded when it is asked for. Each
 * failure, in parsing or decoding, comes back as an empty optional.
 */
#include "app/deep_links/link_address.h"

#include "app/foundation/text/utf8.h"

namespace vx {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must exist: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41"
            // passes and gives 4 * 16 + 1 = 65, "A".
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    // Checked on the whole result, because one character may be spread over several escapes, as in
    // "%C3%A9".
    if (!decodeUtf8(out)) return std::nullopt;
    return out;
}

std::optional<LinkAddress> LinkAddress::parse(std::string_view text) {
    for (char c : text) {
        // Where char is signed, bytes above 0x7f would be negative and count as control characters
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return std::nullopt;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    for (char c : text.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    LinkAddress address;
    address.scheme = lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);

    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        address.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        address.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    address.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));

    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // Brackets are handled first because the address inside has colons of its own: "[::1]:80"
    // gives the host "[::1]", brackets kept, and ":80" to check.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view after = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            after.remove_prefix(1);
            for (char c : after) {
                if (!isDigit(c)) return std::nullopt;
            }
        }
    } else if (const std::size_t portAt = host.find(':'); portAt != std::string_view::npos) {
        for (char c : host.substr(portAt + 1)) {
            if (!isDigit(c)) return std::nullopt;
        }
        host = host.substr(0, portAt);
    }
    const std::optional<std::string> decodedHost = percentDecode(host);
    if (!decodedHost) return std::nullopt;
    // Lower case comes after decoding, so that an escaped capital is folded too: "%41b" becomes
    // "ab".
    address.host = lower(*decodedHost);
    return address;
}

std::optional<std::string> LinkAddress::queryParameter(std::string_view name) const {
    if (query.empty()) return std::nullopt;
    std::string_view rest = query;
    while (true) {
        const std::size_t amp = rest.find('&');
        const std::string_view part = rest.substr(0, amp);
        const std::size_t eq = part.find('=');
        const std::string_view rawName = part.substr(0, eq);
        const std::optional<std::string> decodedName = percentDecode(rawName, true);
        // A name that does not decode is passed over, and the search goes on.
        if (decodedName && *decodedName == name) {
            // A name without "=" is present with an empty value.
            return percentDecode(eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1), true);
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

}  // namespace vx
