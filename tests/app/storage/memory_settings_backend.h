#pragma once

#include "app/services/settings/settings_backend.h"

namespace vx::test {

// Settings kept in memory; every operation completes at once. `failWrites` makes the next writes
// fail as a broken back end would.
class MemorySettingsBackend final : public SettingsBackend {
public:
    SettingsMap entries;
    int failingWrites = 0;
    int writeCount = 0;

    QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter filter) override {
        SettingsMap out;
        for (const auto& [key, value] : entries)
            if (key.rfind(filter.prefix, 0) == 0) out.emplace(key, value);
        co_return out;
    }
    QCoro::Task<bool> setValue(std::string, std::string key, SettingValue value) override {
        _countWrite();
        entries[key] = std::move(value);
        co_return true;
    }
    QCoro::Task<bool> remove(std::string key) override {
        _countWrite();
        entries.erase(key);
        co_return true;
    }
    QCoro::Task<bool> clearWithParameters(SettingsFilter filter) override {
        _countWrite();
        std::erase_if(entries, [&](const auto& entry) { return entry.first.rfind(filter.prefix, 0) == 0; });
        co_return true;
    }

private:
    void _countWrite() {
        ++writeCount;
        if (failingWrites > 0) {
            --failingWrites;
            throw std::runtime_error("the back end is broken");
        }
    }
};

}  // namespace vx::test
