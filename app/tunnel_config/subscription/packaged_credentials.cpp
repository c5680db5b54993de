/*
 * Searches a packaged JSON configuration for values that look like secrets. It walks the tree and
 * carries the path and the nearest member name down to each string, which is judged by its content
 * first and by its key last. A string gives at most one finding, which tells the place and the
 * kind but does not repeat the value.
 */
#include "app/tunnel_config/subscription/packaged_credentials.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>

#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"

namespace vx {
namespace {

// Keys under which the core's formats keep secrets.
constexpr std::array<std::string_view, 12> kSecretKeys{"password", "passwd",      "auth_str",       "auth",
                                                       "uuid",     "private_key", "pre_shared_key", "psk",
                                                       "secret",   "token",       "key",            "obfs_password"};

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool isPlaceholder(const std::string& text) {
    static const std::regex placeholder("^<[A-Z0-9_]+>$");
    return std::regex_match(text, placeholder);
}

bool holdsUuid(const std::string& text) {
    static const std::regex uuid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
    // Searches within the text, so a UUID inside a longer string is found too.
    return std::regex_search(text, uuid);
}

bool holdsPrivateKey(const std::string& text) {
    return text.find("PRIVATE KEY-----") != std::string::npos ||
           text.find("OPENSSH PRIVATE KEY") != std::string::npos;
}

bool isSecretKey(std::string_view key) {
    // The table is in lower case, so the key is brought to it before the comparison: "Password"
    // counts as "password".
    const std::string lower = lowerCase(key);
    return std::find(kSecretKeys.begin(), kSecretKeys.end(), lower) != kSecretKeys.end();
}

void inspect(const Json& value, const std::string& where, std::string_view key, std::vector<std::string>& findings) {
    if (value.is_object()) {
        for (const auto& [name, member] : value.items()) inspect(member, where + "/" + name, name, findings);
        return;
    }
    if (value.is_array()) {
        // Elements inherit the key of their list, so both strings in "password": ["a", "b"] are
        // judged as passwords, at ".../password/0" and ".../password/1".
        for (std::size_t i = 0; i < value.size(); ++i) inspect(value[i], where + "/" + std::to_string(i), key, findings);
        return;
    }
    if (!value.is_string()) return;
    const std::string& text = value.get_ref<const std::string&>();
    // Must come first, or a placeholder under "uuid" or "password" would be reported because of
    // its key.
    if (isPlaceholder(text)) return;
    if (holdsPrivateKey(text)) {
        findings.push_back(where + ": a private key");
    } else if (holdsUuid(text)) {
        findings.push_back(where + ": a UUID");
    } else if (!text.empty() && isSecretKey(key)) {
        findings.push_back(where + ": a password or key");
    }
}

}  // namespace

std::vector<std::string> packagedCredentialFindings(std::string_view text) {
    // An empty result from the decoder becomes a discarded value, which is no object and so ends
    // in the same finding as a top-level list.
    const Json parsed = decodeUntrustedJson(text).value_or(Json(Json::value_t::discarded));
    if (!parsed.is_object()) return {"the file is no JSON object"};
    std::vector<std::string> findings;
    inspect(parsed, "", "", findings);
    return findings;
}

}  // namespace vx
