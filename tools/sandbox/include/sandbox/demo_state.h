#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sandbox/sandbox_server.h"

namespace vx::sandbox {

// What the client-version endpoint answers: this build is current, an update is offered, or one is
// required.
enum class DemoClientVersion { current, optionalUpdate, requiredUpdate };

// The sessions the demo backend issued and the settings its accounts stored, shared by every
// server it serves. With a store file they outlive the process: every change rewrites the file
// (owner-only, replaced whole), and it holds only a digest of each session token, never the token.
struct DemoState {
    std::mutex mutex;
    std::atomic<DemoClientVersion> clientVersion{DemoClientVersion::current};
    // How many times each demo list (locations, devices, histories) is served, to try long lists.
    std::atomic<int> listTimes{1};
    std::map<std::string, std::string> sessions; // token digest -> account
    std::map<std::string, nlohmann::ordered_json> notificationPrefs; // account -> stored settings
    std::optional<std::filesystem::path> storeFile;

    // Reads the file when there is one; throws std::runtime_error naming a file that cannot be
    // read as this store (it is left as it is).
    void keepIn(std::filesystem::path file);

    std::string newSession(const std::string& account);
    // The account of the request's bearer session; "" without one.
    std::string accountOf(const RecordedRequest& request);
    bool revoke(const RecordedRequest& request);
    // Call with `mutex` held, after a change of `notificationPrefs`; throws when it cannot write.
    void saveLocked() const;
};

} // namespace vx::sandbox
