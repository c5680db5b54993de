#pragma once

#include <memory>
#include <stdexcept>

#include "app/foundation/time/clock.h"
#include "app/settings/settings_backend.h"

namespace vx::test {

// Settings kept in memory. `failingWrites` makes the next writes (and clears) fail as a broken back
// end would; `failWrites` makes every write and removal fail. With `clock` set, loading the entries
// takes `loadTakes` on it.
class MemorySettingsBackend final : public SettingsBackend {
public:
    SettingsMap entries;
    int failingWrites = 0;
    bool failWrites = false;
    int writeCount = 0;
    std::shared_ptr<Clock> clock;
    Clock::Duration loadTakes{};

    QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter filter) override {
        if (clock) co_await clock->sleep(loadTakes);
        SettingsMap out;
        for (const auto& [key, value] : entries) {
            if (key.starts_with(filter.prefix) && (!filter.allowList || filter.allowList->count(key) != 0)) {
                out.emplace(key, value);
            }
        }
        co_return out;
    }
    QCoro::Task<bool> setValue(std::string, std::string key, SettingValue value) override {
        _countWrite(true);
        entries[key] = std::move(value);
        co_return true;
    }
    QCoro::Task<bool> remove(std::string key) override {
        _countWrite(true);
        entries.erase(key);
        co_return true;
    }
    QCoro::Task<bool> clearWithParameters(SettingsFilter filter) override {
        _countWrite(false);
        std::erase_if(entries, [&](const auto& entry) { return entry.first.starts_with(filter.prefix); });
        co_return true;
    }

private:
    void _countWrite(bool entryWrite) {
        ++writeCount;
        if (entryWrite && failWrites) throw std::runtime_error("the settings could not be written");
        if (failingWrites > 0) {
            --failingWrites;
            throw std::runtime_error("the back end is broken");
        }
    }
};

}  // namespace vx::test
