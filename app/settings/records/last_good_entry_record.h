#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/foundation/json/json_types.h"
#include "app/foundation/time/clock.h"
#include "app/settings/records/stored_values.h"
#include "app/settings/settings_store.h"

namespace vx {

// The entry ({"server", "server_port"}) that last carried traffic, per location (none is the
// default route). It counts for its own account for 12 hours. Reads never write: an entry that no
// longer counts reads as absent and stays until purgeStale removes it.
class LastGoodEntryRecord {
public:
    LastGoodEntryRecord(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock);

    QCoro::Task<> write(std::string chatId, Json entry, std::optional<std::string> locationId);
    std::optional<Json> read(std::string_view chatId, const std::optional<std::string>& locationId) const;
    records::RecordState state(std::string_view chatId, const std::optional<std::string>& locationId) const;
    // Removes the location's entry when it no longer counts for `chatId`; nothing otherwise.
    QCoro::Task<> purgeStale(std::string chatId, std::optional<std::string> locationId);
    // Removes the default route's entry.
    QCoro::Task<> clear();

private:
    std::shared_ptr<SettingsStore> _store;
    std::shared_ptr<Clock> _clock;
};

}  // namespace vx
