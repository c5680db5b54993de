#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/settings/settings_backend.h"
#include "app/settings/settings_batch.h"

namespace vx {

// The key-value settings store: all values in memory (reads answer at once), every change handed
// to the back end. Keys are given without the back end's prefix. A change is visible at once and
// stays visible only if the back end stored it: a failed change is taken back and fails its
// caller, so what the store shows is what the next start will read. A batch is one change: one
// write of the back end, all of it stored or none. Reads never write. UI thread only.
class SettingsStore : public std::enable_shared_from_this<SettingsStore> {
public:
    // Loads every entry through `backend` (the application's comes from settingsBackendProvider).
    static QCoro::Task<std::shared_ptr<SettingsStore>> open(std::shared_ptr<SettingsBackend> backend);

    // None when absent or holding another kind.
    std::optional<bool> getBool(std::string_view key) const;
    std::optional<std::int64_t> getInt(std::string_view key) const;
    std::optional<double> getDouble(std::string_view key) const;
    std::optional<std::string> getString(std::string_view key) const;
    std::optional<std::vector<std::string>> getStringList(std::string_view key) const;
    bool containsKey(std::string_view key) const;
    std::set<std::string> getKeys() const;

    // Completes once the back end has stored every change of `batch` in one write. On failure
    // every value the batch touched shows again what it showed before, and the failure is thrown.
    // An empty batch completes at once and writes nothing.
    QCoro::Task<> apply(SettingsBatch batch);

    // Batches of one change.
    QCoro::Task<> setBool(std::string key, bool value);
    QCoro::Task<> setInt(std::string key, std::int64_t value);
    QCoro::Task<> setDouble(std::string key, double value);
    QCoro::Task<> setString(std::string key, std::string value);
    QCoro::Task<> setStringList(std::string key, std::vector<std::string> value);
    QCoro::Task<> remove(std::string key);
    QCoro::Task<> clear();

private:
    struct PendingChange {
        std::uint64_t id = 0;
        bool clearAll = false;
        SettingsBatch batch;
    };

    explicit SettingsStore(std::shared_ptr<SettingsBackend> backend) : _backend(std::move(backend)) {}

    std::optional<SettingValue> _lookup(std::string_view key) const;
    QCoro::Task<> _change(PendingChange change);
    QCoro::Task<> _put(std::string key, SettingValue value);
    void _finish(std::uint64_t id, bool stored);

    std::shared_ptr<SettingsBackend> _backend;
    SettingsMap _committed;
    std::list<PendingChange> _pending; // in the order issued
    std::uint64_t _nextId = 1;
};

}  // namespace vx
