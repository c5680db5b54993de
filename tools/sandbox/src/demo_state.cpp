/*
 * Keeps the demo's sessions and notification settings in memory under one mutex and, once keepIn
 * has named a file, in a JSON store too. newSession hands out a token, accountOf finds its account
 * and revoke ends it. Sessions are keyed by the token's SHA-256 digest, so neither the map nor the
 * file holds the token itself. Both calls that change sessions save before they return.
 */
#include "sandbox/demo_state.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "bounded_input/bounded_file.h"
#include "bounded_input/bounded_json.h"

namespace vx::sandbox {
namespace {

using nlohmann::ordered_json;

constexpr const char* kHex = "0123456789abcdef";
// Far more than a sandbox run keeps; a larger store is none of ours.
constexpr std::uintmax_t kMaxStoreBytes = 16u << 20;

// Gives two lowercase hex digits per byte, high half first, so 0xaf becomes "af" and a digest is
// 64 characters.
std::string digestOf(const std::string& token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
    std::string text;
    for (unsigned char b : digest) {
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    return text;
}

std::optional<std::string> bearerToken(const RecordedRequest& request) {
    const std::string auth = request.header("Authorization");
    const std::string prefix = "Bearer ";
    // Searching backwards from position 0 can match only at the start. The comparison is
    // case-sensitive, so "bearer x" counts as no token.
    if (auth.rfind(prefix, 0) != 0) return std::nullopt;
    return auth.substr(prefix.size());
}

} // namespace

// Names the store and loads it. A missing file is a first run: storeFile stays set and the first
// save creates it.
void DemoState::keepIn(std::filesystem::path file) {
    std::lock_guard lock(mutex);
    storeFile = std::move(file);
    const vx::BoundedFile read = vx::readBoundedFile(*storeFile, kMaxStoreBytes);
    if (read.status == vx::BoundedFile::Status::missing) return;
    // A file that is too large, unreadable or not JSON becomes null here and fails the check below
    // like any foreign file.
    const ordered_json stored = read.status == vx::BoundedFile::Status::read
                                    ? vx::decodeBoundedJson<ordered_json>(read.bytes).value_or(ordered_json())
                                    : ordered_json();
    const auto objectAt = [&stored](const char* key) {
        return stored.is_object() && stored.contains(key) && stored[key].is_object();
    };
    if (!objectAt("sessions") || !objectAt("notification_prefs")) {
        const std::string name = storeFile->string();
        // Cleared before the throw, so that a later save cannot overwrite a file that is not ours.
        storeFile.reset();
        throw std::runtime_error(name + " is no store of the demo backend; start fresh to replace it");
    }
    for (const auto& [digest, account] : stored["sessions"].items()) {
        if (account.is_string()) sessions[digest] = account.get<std::string>();
    }
    for (const auto& [account, prefs] : stored["notification_prefs"].items()) notificationPrefs[account] = prefs;
}

// The caller must hold the mutex, as both maps are read here. Without a store file it does nothing
// and the state lives in memory only.
void DemoState::saveLocked() const {
    if (!storeFile) return;
    ordered_json stored{{"sessions", ordered_json::object()}, {"notification_prefs", ordered_json::object()}};
    for (const auto& [digest, account] : sessions) stored["sessions"][digest] = account;
    for (const auto& [account, prefs] : notificationPrefs) stored["notification_prefs"][account] = prefs;
    std::error_code ignored;
    std::filesystem::create_directories(storeFile->parent_path(), ignored);
    // Written beside the store and renamed at the end, so a failed write leaves the previous store
    // as it was.
    const std::filesystem::path partial = storeFile->string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        // Set before any content is written, so the sessions do not pass through a file with wider
        // default permissions.
        std::filesystem::permissions(partial, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     ignored);
        out << stored.dump(2) << '\n';
        // The inner block closes the stream before the rename; flushing here brings a write error
        // out while the old store is still in place.
        if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
    }
    std::filesystem::rename(partial, *storeFile);
}

std::string DemoState::newSession(const std::string& account) {
    unsigned char bytes[24];
    RAND_bytes(bytes, sizeof bytes);
    std::string token = "demo-";
    // 24 bytes become 48 hex digits, so a token is "demo-" plus 48 characters.
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    std::lock_guard lock(mutex);
    sessions[digestOf(token)] = account;
    saveLocked();
    return token;
}

// An empty string means no valid session, and callers test for exactly that. The digest is worked
// out before the lock to keep the locked part short.
std::string DemoState::accountOf(const RecordedRequest& request) {
    const std::optional<std::string> token = bearerToken(request);
    if (!token) return {};
    const std::string digest = digestOf(*token);
    std::lock_guard lock(mutex);
    auto it = sessions.find(digest);
    return it == sessions.end() ? std::string() : it->second;
}

bool DemoState::revoke(const RecordedRequest& request) {
    const std::optional<std::string> token = bearerToken(request);
    if (!token) return false;
    const std::string digest = digestOf(*token);
    std::lock_guard lock(mutex);
    // An unknown session changes nothing, so the file is not written again.
    if (sessions.erase(digest) == 0) return false;
    saveLocked();
    return true;
}

} // namespace vx::sandbox
