/*
 * Reduces three raw text lists to one canonical rule set, so that the order and repeats of the
 * input do not show in comparison, JSON or fingerprint. The constructor does all of this: domains
 * go through minimalSuffixes, packages through uniqueSorted, and paths are normalised before they
 * reach uniqueSorted. fromJson feeds the same constructor, so a stored set is reduced again when
 * it is read. keepInTunnel depends on the sort order the constructor leaves behind.
 */
#include "app/exceptions/vpn_exception_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "app/exceptions/vpn_exception_program_checks.h"
#include "app/foundation/json/fingerprint.h"
#include "app/foundation/text/utf16_order.h"
#include "app/foundation/json/json.h"

namespace vx {

namespace {

// Advertising, pixel and visit-counter hosts of large Russian web services.
constexpr std::array<std::string_view, 20> kKeepInTunnelHosts = {
    "top-fwz1.mail.ru", "ad.mail.ru",      "rs.mail.ru",     "r3.mail.ru",      "ads.vk.com",
    "ad.vk.com",        "stats.vk.com",    "ad.ok.ru",       "stats.ok.ru",     "mc.yandex.ru",
    "an.yandex.ru",     "yabs.yandex.ru",  "mc.yandex.com",  "adfox.yandex.ru", "ad.mts.ru",
    "adv.mts.ru",       "counter.yadro.ru", "counter.rambler.ru", "ssp.rambler.ru", "top100.rambler.ru",
};

std::vector<std::string> uniqueSorted(std::vector<std::string> items) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> unique;
    unique.reserve(items.size());
    for (std::string& item : items) {
        // The set takes its own copy, so the item can be moved out afterwards without disturbing
        // later lookups.
        if (seen.insert(item).second) unique.push_back(std::move(item));
    }
    sortByUtf16(unique);
    return unique;
}

// The domains of one list, asked whether a text is among them: open addressing over the list's
// own strings, so a long list costs one allocation and no node per domain.
class DomainTable {
public:
    explicit DomainTable(const std::vector<std::string>& domains) : _domains(domains) {
        // The capacity is a power of two, so that `& _mask` can stand in for a modulo, and at
        // least twice the number of domains: 20 domains need 40 slots, so 16 grows to 32 and then
        // 64. With each index added once the table stays at most half full, so every probe meets
        // an empty slot and the endless loops below end.
        std::size_t capacity = 16;
        while (capacity < domains.size() * 2) capacity *= 2;
        _slots.assign(capacity, kEmpty);
        _mask = capacity - 1;
    }

    // False when an equal domain was added before.
    bool add(std::size_t index) {
        // Linear probing: a taken slot holding another domain sends the search to the next one,
        // wrapping at the end. contains() must step in the same way, or it would stop at an empty
        // slot before reaching the entry.
        for (std::size_t slot = hash(_domains[index]) & _mask;; slot = (slot + 1) & _mask) {
            if (_slots[slot] == kEmpty) {
                _slots[slot] = index;
                return true;
            }
            if (_domains[_slots[slot]] == _domains[index]) return false;
        }
    }

    bool contains(std::string_view domain) const {
        for (std::size_t slot = hash(domain) & _mask;; slot = (slot + 1) & _mask) {
            if (_slots[slot] == kEmpty) return false;
            if (_domains[_slots[slot]] == domain) return true;
        }
    }

private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);

    static std::size_t hash(std::string_view text) {
        std::uint64_t h = 14695981039346656037ULL;  // FNV-1a
        for (const char c : text) {
            h ^= static_cast<unsigned char>(c);
            h *= 1099511628211ULL;
        }
        // The mask keeps only the low bits, so higher bits are folded into them first.
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

    // Held by reference, with the slots storing indexes into it: the list must outlive the table.
    const std::vector<std::string>& _domains;
    std::vector<std::size_t> _slots;
    std::size_t _mask = 0;
};

// A domain is dropped when one of its dot-suffixes is in the list too, and when it repeats one:
// what remains covers exactly what the list covers.
std::vector<std::string> minimalSuffixes(const std::vector<std::string>& domains) {
    // A copy, because the surviving strings are moved out at the end and the caller's list is
    // const.
    std::vector<std::string> given = domains;
    DomainTable table(given);
    std::vector<bool> first(given.size());
    // Every domain is added before any suffix is looked up, so a short domain late in the list
    // still covers a longer one ahead of it.
    for (std::size_t i = 0; i < given.size(); ++i) first[i] = table.add(i);
    std::vector<bool> kept(given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string_view domain = given[i];
        bool covered = !first[i];
        // For "a.b.example.com" this tries "b.example.com", "example.com" and "com". The first try
        // starts after the first dot, so a domain never counts as covering itself. A suffix that
        // is dropped in turn still counts, since whatever covers it covers the longer domain as
        // well.
        for (std::size_t dot = domain.find('.'); !covered && dot != std::string_view::npos; dot = domain.find('.', dot + 1)) {
            covered = table.contains(domain.substr(dot + 1));
        }
        kept[i] = !covered;
    }
    // Only now may the strings move: the table compares against them until here.
    std::vector<std::string> result;
    result.reserve(given.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (kept[i]) result.push_back(std::move(given[i]));
    }
    sortByUtf16(result);
    return result;
}

std::vector<std::string> textItems(const Json& object, const char* key) {
    std::vector<std::string> items;
    const auto it = object.find(key);
    // A missing key or a value that is not an array reads as an empty list, so fromJson turns an
    // empty object into an empty rule set, not into none.
    if (it == object.end() || !it->is_array()) return items;
    for (const Json& item : *it) {
        if (item.is_string()) items.push_back(item.get<std::string>());
    }
    return items;
}

}  // namespace

VpnExceptionRules::VpnExceptionRules(const std::vector<std::string>& domains,
                                     const std::vector<std::string>& androidPackages,
                                     const std::vector<std::string>& windowsExePaths)
    : _domains(minimalSuffixes(domains)), _androidPackages(uniqueSorted(androidPackages)) {
    std::vector<std::string> paths;
    paths.reserve(windowsExePaths.size());
    // Normalising comes before the removal of repeats, so that two spellings differing only in
    // their slashes end as one entry.
    for (const std::string& p : windowsExePaths) paths.push_back(normalizeWindowsExePath(p));
    _windowsExePaths = uniqueSorted(std::move(paths));
}

std::optional<VpnExceptionRules> VpnExceptionRules::fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    return VpnExceptionRules(textItems(value, "domains"), textItems(value, "android"), textItems(value, "windows"));
}

Json VpnExceptionRules::toJson() const {
    return Json{{"domains", _domains}, {"android", _androidPackages}, {"windows", _windowsExePaths}};
}

std::string VpnExceptionRules::fingerprint() const { return jsonFingerprint(toJson()); }

std::vector<std::string> VpnExceptionRules::keepInTunnel() const {
    std::vector<std::string> hosts;
    if (_domains.empty()) return hosts;
    // The domains are kept sorted in this order, so each dot-suffix of a host is one search.
    const auto listed = [&](std::string_view domain) {
        // This must be the order sortByUtf16 produced; under any other order the binary search
        // could miss a listed domain.
        return std::binary_search(_domains.begin(), _domains.end(), domain, [](std::string_view x, std::string_view y) {
            return compareUtf16(x, y) < 0;
        });
    };
    for (std::string_view host : kKeepInTunnelHosts) {
        bool within = listed(host);
        // "mc.yandex.ru" is kept in the tunnel if it is listed itself, or if "yandex.ru" or "ru"
        // is. The comparison is exact, so a domain stored in capitals matches no host here.
        for (std::size_t dot = host.find('.'); !within && dot != std::string_view::npos; dot = host.find('.', dot + 1)) {
            within = listed(host.substr(dot + 1));
        }
        if (within) hosts.emplace_back(host);
    }
    return hosts;
}

bool operator==(const VpnExceptionRules& a, const VpnExceptionRules& b) {
    return a._domains == b._domains && a._androidPackages == b._androidPackages &&
           a._windowsExePaths == b._windowsExePaths;
}

}  // namespace vx
