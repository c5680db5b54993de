#pragma once

#include <optional>
#include <string>

#include "app/services/settings/settings_backend.h"
#include "app/utils/clock.h"

namespace vx::test {

// Settings kept in memory only; `failWrites` makes every write and removal throw.
class MemorySettingsBackend final : public SettingsBackend {
public:
    SettingsMap entries;
    bool failWrites = false;
    // When set, loading the entries takes this long on `clock`.
    std::shared_ptr<Clock> clock;
    Clock::Duration loadTakes{};

    QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter filter) override;
    QCoro::Task<bool> setValue(std::string kindWord, std::string key, SettingValue value) override;
    QCoro::Task<bool> remove(std::string key) override;
    QCoro::Task<bool> clearWithParameters(SettingsFilter filter) override;
};

}  // namespace vx::test
