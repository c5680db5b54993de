#pragma once

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "sandbox/sandbox_server.h"

namespace vx::sandbox {

// What the client-version endpoint answers: this build is current, an update is offered, or one is
// required.
enum class DemoClientVersion { current, optionalUpdate, requiredUpdate };

// The sessions the demo backend issued, shared by every server it serves.
struct DemoState {
    std::mutex mutex;
    std::atomic<DemoClientVersion> clientVersion{DemoClientVersion::current};
    std::map<std::string, std::string> sessions; // token -> account
    std::map<std::string, nlohmann::ordered_json> notificationPrefs; // account -> stored settings

    std::string newSession(const std::string& account) {
        unsigned char bytes[24];
        RAND_bytes(bytes, sizeof bytes);
        static const char* hex = "0123456789abcdef";
        std::string token = "demo-";
        for (unsigned char b : bytes) {
            token += hex[b >> 4];
            token += hex[b & 15];
        }
        std::lock_guard lock(mutex);
        sessions[token] = account;
        return token;
    }

    std::string accountOf(const RecordedRequest& request) {
        const std::string auth = request.header("Authorization");
        const std::string prefix = "Bearer ";
        if (auth.rfind(prefix, 0) != 0) return {};
        std::lock_guard lock(mutex);
        auto it = sessions.find(auth.substr(prefix.size()));
        return it == sessions.end() ? std::string() : it->second;
    }

    bool revoke(const RecordedRequest& request) {
        const std::string auth = request.header("Authorization");
        const std::string prefix = "Bearer ";
        if (auth.rfind(prefix, 0) != 0) return false;
        std::lock_guard lock(mutex);
        return sessions.erase(auth.substr(prefix.size())) > 0;
    }
};

} // namespace vx::sandbox
