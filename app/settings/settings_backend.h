#pragma once

#include <optional>
#include <set>
#include <string>

#include <QCoro/QCoroTask>

#include "app/settings/setting_value.h"
#include "app/settings/settings_batch.h"

namespace vx {

struct SettingsFilter {
    std::string prefix;
    std::optional<std::set<std::string>> allowList;
};

// Where the settings store keeps its entries. Keys arrive with the store's prefix. Every
// operation answers true when done; a failure is thrown (or, for the plain file, false).
class SettingsBackend {
public:
    virtual ~SettingsBackend() = default;

    virtual QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter filter) = 0;
    // Stores every change of `batch` in one write, or none of them: a failed batch leaves what was
    // stored as it was.
    virtual QCoro::Task<bool> applyBatch(SettingsBatch batch) = 0;
    virtual QCoro::Task<bool> clearWithParameters(SettingsFilter filter) = 0;

    // A batch of one change.
    QCoro::Task<bool> setValue(std::string key, SettingValue value) {
        SettingsBatch batch;
        batch.put(std::move(key), std::move(value));
        return applyBatch(std::move(batch));
    }
    QCoro::Task<bool> remove(std::string key) {
        SettingsBatch batch;
        batch.remove(std::move(key));
        return applyBatch(std::move(batch));
    }

    QCoro::Task<SettingsMap> getAll() { return getAllWithPrefix(std::string(kSettingsKeyPrefix)); }
    QCoro::Task<SettingsMap> getAllWithPrefix(std::string prefix) {
        return getAllWithParameters(SettingsFilter{std::move(prefix), std::nullopt});
    }
    QCoro::Task<bool> clear() { return clearWithPrefix(std::string(kSettingsKeyPrefix)); }
    QCoro::Task<bool> clearWithPrefix(std::string prefix) {
        return clearWithParameters(SettingsFilter{std::move(prefix), std::nullopt});
    }
};

}  // namespace vx
