/*
 * Serves settings from one in-memory map, where loading reads what the filter admits and setValue
 * and remove check failWrites before touching the map, so a failed call leaves it intact.
 */
#include "support/memory_settings_backend.h"

#include <stdexcept>

namespace vx::test {

QCoro::Task<SettingsMap> MemorySettingsBackend::getAllWithParameters(SettingsFilter filter) {
    if (clock) {
        co_await clock->sleep(loadTakes);
    }
    // The map is read after the sleep, so a write made during the load delay appears in the
    // result.
    SettingsMap matching;
    for (const auto& [key, value] : entries) {
        // With no allow list the prefix alone decides; an empty list admits nothing.
        if (key.starts_with(filter.prefix) && (!filter.allowList || filter.allowList->count(key) != 0)) {
            matching.emplace(key, value);
        }
    }
    co_return matching;
}

QCoro::Task<bool> MemorySettingsBackend::setValue(std::string, std::string key, SettingValue value) {
    if (failWrites) {
        throw std::runtime_error("the settings could not be written");
    }
    entries[std::move(key)] = std::move(value);
    co_return true;
}

QCoro::Task<bool> MemorySettingsBackend::remove(std::string key) {
    if (failWrites) {
        throw std::runtime_error("the settings could not be written");
    }
    entries.erase(key);
    co_return true;
}

QCoro::Task<bool> MemorySettingsBackend::clearWithParameters(SettingsFilter filter) {
    std::erase_if(entries, [&](const auto& entry) { return entry.first.starts_with(filter.prefix); });
    co_return true;
}

}  // namespace vx::test
