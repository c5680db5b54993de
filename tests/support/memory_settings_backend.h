#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/foundation/time/clock.h"
#include "app/settings/settings_backend.h"

namespace vx::test {

// Settings kept in memory. `failingWrites` makes the next writes (batches and clears) fail as a
// broken back end would; `failWrites` makes every batch fail, and so does `refuseWritesWhen` once it
// answers true (a folder that turns read-only at some event). A failed write changes nothing.
// `writeCount` counts every write tried, `batches` keeps every batch stored. With `clock` set,
// loading the entries takes `loadTakes` on it.
class MemorySettingsBackend final : public SettingsBackend {
public:
    SettingsMap entries;
    int failingWrites = 0;
    bool failWrites = false;
    std::function<bool()> refuseWritesWhen;
    int writeCount = 0;
    std::vector<SettingsBatch> batches;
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
    QCoro::Task<bool> applyBatch(SettingsBatch batch) override {
        _countWrite(true);
        batch.applyTo(entries);
        batches.push_back(std::move(batch));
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
        if (entryWrite && (failWrites || (refuseWritesWhen && refuseWritesWhen()))) throw std::runtime_error("the settings could not be written");
        if (failingWrites > 0) {
            --failingWrites;
            throw std::runtime_error("the back end is broken");
        }
    }
};

}  // namespace vx::test
