#pragma once

#include <optional>
#include <set>
#include <string>

#include <QCoro/QCoroTask>

#include "app/settings/setting_value.h"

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
    virtual QCoro::Task<bool> setValue(std::string kindWord, std::string key, SettingValue value) = 0;
    virtual QCoro::Task<bool> remove(std::string key) = 0;
    virtual QCoro::Task<bool> clearWithParameters(SettingsFilter filter) = 0;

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
