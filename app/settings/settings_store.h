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

namespace vx {

// The key-value settings store: all values in memory (reads answer at once), every write handed
// to the back end. Keys are given without the back end's prefix. A write is visible at once and
// stays visible only if the back end stored it: a failed write is taken back and fails its caller,
// so what the store shows is what the next start will read. UI thread only.
class SettingsStore : public std::enable_shared_from_this<SettingsStore> {
public:
    // The back end a store opened now would use: the plain file until another is installed.
    static std::shared_ptr<SettingsBackend> installedBackend();
    static void installBackend(std::shared_ptr<SettingsBackend> backend);

    // Loads every entry through `backend` (the installed one when empty).
    static QCoro::Task<std::shared_ptr<SettingsStore>> open(std::shared_ptr<SettingsBackend> backend = nullptr);

    // None when absent or holding another kind.
    std::optional<bool> getBool(std::string_view key) const;
    std::optional<std::int64_t> getInt(std::string_view key) const;
    std::optional<double> getDouble(std::string_view key) const;
    std::optional<std::string> getString(std::string_view key) const;
    std::optional<std::vector<std::string>> getStringList(std::string_view key) const;
    bool containsKey(std::string_view key) const;
    std::set<std::string> getKeys() const;

    // Each completes once the back end has stored the change and throws when it could not.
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
        std::string key;
        std::optional<SettingValue> value; // none: removed
    };

    explicit SettingsStore(std::shared_ptr<SettingsBackend> backend) : _backend(std::move(backend)) {}

    std::optional<SettingValue> _lookup(std::string_view key) const;
    QCoro::Task<> _change(PendingChange change);
    void _settle(std::uint64_t id, bool stored);

    std::shared_ptr<SettingsBackend> _backend;
    SettingsMap _committed;
    std::list<PendingChange> _pending; // in the order issued
    std::uint64_t _nextId = 1;
};

}  // namespace vx
