/*
 * Decides whether a typed site may become a domain rule and brings it to one stored form. Text
 * already in plain form takes a short route without intermediate copies; other text is trimmed,
 * lower-cased and stripped of scheme, path, user part and port, and its labels are then normalised
 * one by one. Both routes end in the same tests against the broad zones, the protected domains and
 * the shared networks, and the first failing test supplies the reason. A change to one route's
 * rules therefore has to be made in the other too. The look-up tables are built on first use and
 * hold views into static text.
 */
#include "app/exceptions/vpn_exception_domain.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/exceptions/punycode.h"
#include "app/exceptions/unicode_text.h"
#include "app/exceptions/product_domain.h"
#include "app/exceptions/game_domains.h"
#include "app/foundation/text/utf8.h"

namespace vx {

namespace {

// Registry zones and platforms that publish many people's sites under one name.
constexpr std::array<std::string_view, 29> kTooBroad = {
    "com.ru", "net.ru", "org.ru", "pp.ru", "msk.ru", "spb.ru", "edu.ru", "ru.net", "com.ua", "co.uk",
    "org.uk", "com.de", "com.br", "gov.ru",
    "github.io", "gitlab.io", "netlify.app", "vercel.app", "pages.dev", "workers.dev", "herokuapp.com",
    "web.app", "firebaseapp.com", "appspot.com", "blogspot.com", "wordpress.com", "tilda.ws", "narod.ru",
    "ucoz.ru",
};

// Delivery, storage, protection and script networks that serve many unrelated sites.
constexpr std::array<std::string_view, 37> kSharedInfrastructure = {
    "cloudflare.com", "cloudflare.net", "akamai.net", "akamaiedge.net", "akamaihd.net", "akamaized.net",
    "edgekey.net", "edgesuite.net", "fastly.net", "fastlylb.net", "cloudfront.net", "amazonaws.com",
    "azureedge.net", "azurefd.net", "windows.net", "googleusercontent.com", "googleapis.com", "gstatic.com",
    "edgecastcdn.net", "llnwd.net", "cdn77.org", "b-cdn.net", "stackpathdns.com", "incapdns.net",
    "sucuri.net", "jsdelivr.net", "unpkg.com", "cdnjs.com", "bootstrapcdn.com",
    "ddos-guard.net", "stormwall.pro", "qrator.net", "ngenix.net", "cdnvideo.ru", "gcdn.co", "selcdn.ru",
    "yandexcloud.net",
};

// Joins the backend domain and the game's domains once. The views point at constants with static
// storage, so they stay valid for the tables built from this list.
const std::vector<std::string_view>& protectedDomains() {
    static const std::vector<std::string_view> kProtected = [] {
        std::vector<std::string_view> list = {kProductDomain};
        list.insert(list.end(), vornGameDomains().begin(), vornGameDomains().end());
        return list;
    }();
    return kProtected;
}

// Leaves the domain unset, which keeps the rule that a result holds either a domain or a reason.
DomainCheck refuse(DomainRejection rejection) { return {std::nullopt, rejection}; }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isAsciiDigit); }

bool isDottedQuadOfShortNumbers(std::string_view s) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        const std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 3 || !allDigits(part)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

// Expects lower case, since capitals fail here. Hyphens may stand anywhere but at the ends, so a
// label already in "xn--" form passes.
bool isAsciiLabel(std::string_view label) {
    const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || isAsciiDigit(c); };
    if (label.empty() || label.size() > 63) return false;
    if (!alnum(label.front()) || !alnum(label.back())) return false;
    return std::all_of(label.begin(), label.end(), [&](char c) { return alnum(c) || c == '-'; });
}

// The marker goes together with what follows it; text without the marker stays as it is.
void cutBefore(std::string& s, std::string_view marker) {
    if (const std::size_t at = s.find(marker); at != std::string::npos) s.erase(at);
}

// The search resumes after the inserted text, so a replacement that contained the searched text
// could not loop for ever.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
}

// Empty labels are kept, so "a..b" gives "a", "" and "b" and the caller can refuse it.
std::vector<std::string> splitLabels(const std::string& s) {
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = s.find('.', start);
        labels.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return labels;
        start = dot + 1;
    }
}

// The label in its stored form, or the reason it cannot be one.
std::variant<std::string, DomainRejection> normaliseLabel(const std::string& label) {
    // An ASCII label is stored as it stands, which includes one typed in its "xn--" form.
    if (std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        if (!isAsciiLabel(label)) return DomainRejection::invalid;
        return label;
    }
    const auto points = decodeUtf8(label);
    if (!points) return DomainRejection::invalid;
    // Reached just for labels with a non-ASCII character, so one Latin letter is enough to call
    // the label mixed. The test works per label: "пример.com" passes because each of its labels
    // keeps to one script.
    if (std::any_of(points->begin(), points->end(), [](char32_t c) { return c >= U'a' && c <= U'z'; })) {
        return DomainRejection::mixedScript;
    }
    // The range runs from "а" to "џ" and so takes in "ё" and "і", but not "ґ" (U+0491). Capitals
    // are missing because the text was lower-cased before.
    const bool allowed = std::all_of(points->begin(), points->end(), [](char32_t c) {
        return c == U'-' || (c >= U'0' && c <= U'9') || (c >= 0x0430 && c <= 0x045F);
    });
    if (!allowed || points->front() == U'-' || points->back() == U'-') return DomainRejection::invalid;
    const auto encoded = punycodeEncode(label);
    // The 4 is the length of "xn--", which counts towards the limit of 63 bytes for a DNS label.
    if (!encoded || encoded->size() + 4 > 63) return DomainRejection::invalid;
    return "xn--" + *encoded;
}

// A list of domains, asked whether a domain lies within one of them or one of them within it,
// with one look-up per label instead of a pass over the list.
class DomainOverlap {
public:
    // Stores views and copies no text, so the strings behind the list must outlive this object.
    // The entry "a.b.c" goes into _entries whole and into _withinEntries as "a.b.c", "b.c" and
    // "c"; that makes "b.c" overlap it, while "x.b.c" does not.
    template <typename List>
    explicit DomainOverlap(const List& list) {
        for (std::string_view entry : list) {
            if (entry.find('.') == std::string_view::npos) _everyEntryHasTwoLabels = false;
            _lastTwoLabels.insert(lastTwoLabels(entry));
            _entries.insert(entry);
            _withinEntries.insert(entry);
            for (std::size_t dot = entry.find('.'); dot != std::string_view::npos; dot = entry.find('.', dot + 1)) {
                _withinEntries.insert(entry.substr(dot + 1));
            }
        }
    }

    // Two domains of two labels or more overlap only when their last two labels are the same,
    // which rules out nearly every domain with one look-up.
    bool overlaps(std::string_view domain) const {
        // A domain of one label skips this shortcut: "c" lies above the entry "a.b.c", yet it
        // would not be found among the last two labels.
        if (_everyEntryHasTwoLabels && domain.find('.') != std::string_view::npos &&
            _lastTwoLabels.count(lastTwoLabels(domain)) == 0) {
            return false;
        }
        // The first look-up finds a domain equal to or below an entry, the second one equal to or
        // above an entry.
        return withinAnyDomain(domain, _entries) || _withinEntries.count(domain) != 0;
    }

private:
    // Gives "example.com" for "m.example.com", and a name with fewer than two dots comes back
    // whole. The test for a dot at position 0 keeps last - 1 from wrapping round to a search of
    // the full text.
    static std::string_view lastTwoLabels(std::string_view domain) {
        const std::size_t last = domain.rfind('.');
        if (last == std::string_view::npos || last == 0) return domain;
        const std::size_t before = domain.rfind('.', last - 1);
        return before == std::string_view::npos ? domain : domain.substr(before + 1);
    }

    // Turns false once an entry has a single label. Such an entry would cover domains with many
    // different endings, so comparing the last two labels could wrongly rule out an overlap.
    bool _everyEntryHasTwoLabels = true;
    std::unordered_set<std::string_view> _lastTwoLabels;
    std::unordered_set<std::string_view> _entries;
    // Every entry and each of its dot-suffixes: an entry lies within exactly these domains.
    std::unordered_set<std::string_view> _withinEntries;
};

// Built on the first call and shared afterwards; C++ makes the initialisation of a local static
// safe when threads arrive together.
const DomainOverlap& protectedOverlap() {
    static const DomainOverlap overlap(protectedDomains());
    return overlap;
}

const DomainOverlap& sharedInfrastructureOverlap() {
    static const DomainOverlap overlap(kSharedInfrastructure);
    return overlap;
}

}  // namespace

std::string_view message(DomainRejection rejection) {
    switch (rejection) {
        case DomainRejection::empty: return "Введите адрес сайта.";
        case DomainRejection::invalid: return "Это не похоже на адрес сайта.";
        case DomainRejection::ipLiteral: return "IP-адреса добавлять нельзя — только адрес сайта.";
        case DomainRejection::tooBroad: return "Слишком широкое правило: так напрямую пошли бы многие чужие сайты.";
        case DomainRejection::mixedScript: return "Адрес смешивает латиницу и кириллицу — так выглядят поддельные сайты.";
        case DomainRejection::protectedService: return "Этот адрес нужен самому Veltrix или игре и всегда идёт через VPN.";
        case DomainRejection::sharedInfrastructure:
            return "Это общая сеть доставки многих сайтов — её нельзя пустить напрямую целиком.";
    }
    return {};
}

std::string toString(DomainRejection rejection) {
    switch (rejection) {
        case DomainRejection::empty: return "DomainRejection.empty";
        case DomainRejection::invalid: return "DomainRejection.invalid";
        case DomainRejection::ipLiteral: return "DomainRejection.ipLiteral";
        case DomainRejection::tooBroad: return "DomainRejection.tooBroad";
        case DomainRejection::mixedScript: return "DomainRejection.mixedScript";
        case DomainRejection::protectedService: return "DomainRejection.protectedService";
        case DomainRejection::sharedInfrastructure: return "DomainRejection.sharedInfrastructure";
    }
    return {};
}

// The character before the suffix must be a dot, otherwise "notexample.com" would count as within
// "example.com". Testing the sizes first keeps the subtractions from going below zero.
bool domainWithin(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return a.size() > b.size() && a.substr(a.size() - b.size()) == b && a[a.size() - b.size() - 1] == '.';
}

// For "m.example.com" it looks up the full name, then "example.com", then "com", and stops at the
// first hit.
bool withinAnyDomain(std::string_view domain, const std::unordered_set<std::string_view>& domains) {
    if (domains.count(domain)) return true;
    for (std::size_t dot = domain.find('.'); dot != std::string_view::npos; dot = domain.find('.', dot + 1)) {
        if (domains.count(domain.substr(dot + 1))) return true;
    }
    return false;
}

// Tests characters and dots and nothing more: "localhost" or "-a.com" passes here and is refused
// by the checks that follow. Empty text is not plain, which sends it down the long route, where it
// gets its own reason.
bool isPlainDomainText(std::string_view text) {
    if (text.empty() || text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || isAsciiDigit(c) || c == '-' || c == '.';
    });
}

namespace {

// The checks below for text already in its plain form, in the same order, without the copies
// that undoing schemes, paths and letter case would make: long lists are checked on every apply.
DomainCheck checkPlainDomain(std::string_view domain) {
    // Comes before the label checks, which would refuse the same text as merely invalid.
    if (isDottedQuadOfShortNumbers(domain)) return refuse(DomainRejection::ipLiteral);
    std::size_t labels = 0;
    std::string_view last;
    for (std::size_t start = 0;;) {
        const std::size_t dot = domain.find('.', start);
        last = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        ++labels;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (labels < 2) return refuse(DomainRejection::invalid);
    for (std::size_t start = 0;;) {
        const std::size_t dot = domain.find('.', start);
        if (!isAsciiLabel(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
            return refuse(DomainRejection::invalid);
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // A last label of digits alone is refused, so neither "example.123" nor a longer row of
    // numbers gets through.
    if (domain.size() > 253 || allDigits(last)) return refuse(DomainRejection::invalid);
    // An exact match is wanted here: "co.uk" is refused while "shop.co.uk" passes. The two overlap
    // tests below also catch names under and above their entries.
    if (std::find(kTooBroad.begin(), kTooBroad.end(), domain) != kTooBroad.end()) return refuse(DomainRejection::tooBroad);
    if (protectedOverlap().overlaps(domain)) return refuse(DomainRejection::protectedService);
    if (sharedInfrastructureOverlap().overlaps(domain)) return refuse(DomainRejection::sharedInfrastructure);
    return {std::string(domain), std::nullopt};
}

}  // namespace

DomainCheck checkExceptionDomain(std::string_view text) {
    if (isPlainDomainText(text)) return checkPlainDomain(text);
    std::string s = toLowerUnicode(trimUnicodeSpace(text));
    if (s.empty()) return refuse(DomainRejection::empty);

    if (const std::size_t scheme = s.find("://"); scheme != std::string::npos) s.erase(0, scheme + 3);
    cutBefore(s, "/");
    cutBefore(s, "?");
    cutBefore(s, "#");
    // Runs after the path is cut, so "example.com/@name" keeps its host, and before the port is
    // cut, because the user part may hold a colon of its own.
    if (const std::size_t at = s.rfind('@'); at != std::string::npos) s.erase(0, at + 1);
    // Has to precede the cut at ":", which would reduce "::1" to nothing and report it as empty.
    if (s.rfind('[', 0) == 0 || s.find("::") != std::string::npos) return refuse(DomainRejection::ipLiteral);
    cutBefore(s, ":");

    while (s.rfind("*.", 0) == 0) s.erase(0, 2);
    while (!s.empty() && s.front() == '.') s.erase(0, 1);
    while (!s.empty() && s.back() == '.') s.pop_back();
    // These stops become plain dots before the address test and the split, so "пример。com" falls
    // into two labels.
    replaceAll(s, "\xE3\x80\x82", ".");  // U+3002 ideographic full stop
    replaceAll(s, "\xEF\xBC\x8E", ".");  // U+FF0E full-width full stop
    replaceAll(s, "\xEF\xBD\xA1", ".");  // U+FF61 half-width ideographic full stop
    if (s.empty()) return refuse(DomainRejection::empty);
    if (isDottedQuadOfShortNumbers(s)) return refuse(DomainRejection::ipLiteral);

    const std::vector<std::string> labels = splitLabels(s);
    if (labels.size() < 2) return refuse(DomainRejection::invalid);
    if (std::any_of(labels.begin(), labels.end(), [](const std::string& l) { return l.empty(); })) {
        return refuse(DomainRejection::invalid);
    }
    std::string domain;
    for (const std::string& label : labels) {
        auto normalised = normaliseLabel(label);
        if (const auto* rejection = std::get_if<DomainRejection>(&normalised)) return refuse(*rejection);
        if (!domain.empty()) domain.push_back('.');
        domain += std::get<std::string>(normalised);
    }
    // Measured on the encoded form, because that is what gets stored and Punycode differs in
    // length from the typed label.
    if (domain.size() > 253) return refuse(DomainRejection::invalid);
    if (allDigits(labels.back())) return refuse(DomainRejection::invalid);
    if (std::find(kTooBroad.begin(), kTooBroad.end(), domain) != kTooBroad.end()) return refuse(DomainRejection::tooBroad);
    if (protectedOverlap().overlaps(domain)) return refuse(DomainRejection::protectedService);
    if (sharedInfrastructureOverlap().overlaps(domain)) return refuse(DomainRejection::sharedInfrastructure);
    return {std::move(domain), std::nullopt};
}

// Decodes label by label, so a malformed one falls back to its own text without spoiling its
// neighbours. "xn--41a.com" gives "я.com".
std::string displayDomain(std::string_view domain) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = domain.find('.', start);
        const std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        out += punycodeDecodeLabel(label).value_or(std::string(label));
        if (dot == std::string_view::npos) return out;
        out.push_back('.');
        start = dot + 1;
    }
}

}  // namespace vx
