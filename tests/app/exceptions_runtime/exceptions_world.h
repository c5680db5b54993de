/*
 * Builds a VpnExceptionsRuntime whose clock, settings, Windows folder and eligibility fetch are
 * all under a test's control. A test seeds the storage or queues fetch answers, then hands a task
 * to run(), which drives it to its end on the virtual clock. Afterwards the test reads the raw
 * stored text, the fetch count or the log. Storage, runtime and fetch share one clock, so the age
 * of a verdict and the length of a fetch are measured in the same time.
 */
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/exceptions_runtime/vpn_exceptions_controller.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/settings/session_bearer.h"
#include "app/settings/settings_store.h"
#include "app/settings/user_storage.h"
#include "tests/support/memory_settings_backend.h"

namespace vx::test {

using namespace std::chrono_literals;

// A Windows folder a test chooses (none: the system gives none).
class FixedWindowsFolder final : public WindowsFolderSource {
public:
    std::optional<std::string> folder = std::string("D:\\Win");
    std::optional<std::string> windowsFolder() const override { return folder; }
};

// Programs a test says exist; picks a test scripts.
class FakeDevice final : public VpnExceptionsDevice {
public:
    std::set<std::string> existing;
    std::optional<InstalledApp> nextPick;
    QCoro::Task<std::optional<InstalledApp>> pickProgram() override { co_return nextPick; }
    // Paths are matched by their exact text, so a difference in case or slashes makes a program
    // absent.
    QCoro::Task<std::set<std::string>> installed(std::vector<std::string> paths) override {
        std::set<std::string> present;
        for (const std::string& path : paths) {
            if (existing.count(path)) present.insert(path);
        }
        co_return present;
    }
    QCoro::Task<std::set<std::string>> registeredBrowsers() override { co_return std::set<std::string>{}; }
};

// The exceptions runtime over settings in memory for the account "123", on a virtual clock, with
// an eligibility fetch that answers what a test scripts after `fetchTakes` and counts its calls.
class ExceptionsWorld {
public:
    // The account id goes into the backend before the store is opened over it, so it is there
    // whatever the store reads while opening.
    ExceptionsWorld() {
        backend->entries["vx.chat_id"] = std::string("123");
        storage = std::make_shared<UserStorage>(syncWait(*clock, SettingsStore::open(backend)), clock, bearer);
        // The fetch lambda captures this, so the runtime must not start a fetch once the world is
        // gone, and a copied world would still count fetches in the first one.
        runtime = std::make_shared<VpnExceptionsRuntime>(VpnExceptionsRuntime::Services{
            .clock = clock,
            .eligibilityFetch = [this](std::string account) { return _fetch(std::move(account)); },
            .windowsFolder = windowsFolder,
        });
    }

    template <typename T>
    T run(QCoro::Task<T>&& task) {
        return syncWait(*clock, std::move(task));
    }

    // A stored verdict for "123" fetched now.
    void storeEligibility(bool enabled, bool defaultsOn, std::optional<std::chrono::system_clock::time_point> at = {}) {
        // A given time replaces now, which lets a test store a verdict of a chosen age. This
        // writes the storage only and does not load the runtime.
        run(storage->vpnExceptions().setEligibilityJson(
            VpnExceptionsEligibility{"123", enabled, defaultsOn, at ? at : clock->utcNow()}.encode()));
    }
    // Reads the backend directly and adds the "vx." prefix itself, so keys are passed without it.
    // A missing key and a value that is not text both give nullopt.
    std::optional<std::string> stored(const std::string& key) const {
        const auto found = backend->entries.find("vx." + key);
        if (found == backend->entries.end()) return std::nullopt;
        const std::string* text = std::get_if<std::string>(&found->second);
        return text ? std::optional<std::string>(*text) : std::nullopt;
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<MemorySettingsBackend> backend = std::make_shared<MemorySettingsBackend>();
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    std::shared_ptr<FixedWindowsFolder> windowsFolder = std::make_shared<FixedWindowsFolder>();
    std::shared_ptr<UserStorage> storage;
    std::shared_ptr<VpnExceptionsRuntime> runtime;
    // Used up from the front, one per fetch. With an empty queue a fetch still counts and takes
    // its time, then gives nullopt.
    std::deque<std::optional<VpnExceptionsEligibility>> answers;
    Clock::Duration fetchTakes = 1s;
    int fetchCalls = 0;
    LogCapture log;

private:
    // The account asked for is ignored. The answer is taken before the sleep, so overlapping
    // fetches get their answers in the order they were called, and changing the queue during the
    // wait does not alter them.
    QCoro::Task<std::optional<VpnExceptionsEligibility>> _fetch(std::string) {
        ++fetchCalls;
        std::optional<VpnExceptionsEligibility> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_await clock->sleep(fetchTakes);
        co_return answer;
    }
};

}  // namespace vx::test
