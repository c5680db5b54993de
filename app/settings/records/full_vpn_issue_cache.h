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

// The issued Full VPN configurations, per location (a location id of none is the default route):
// the candidate just issued and the proven one that carried traffic. A record counts only for its
// own account, for 48 hours, until its expiry and for its own location. Reads never write: a
// record that no longer counts reads as absent and stays until purgeStale removes it.
class FullVpnIssueCache {
public:
    FullVpnIssueCache(std::shared_ptr<SettingsStore> store, std::shared_ptr<Clock> clock);

    QCoro::Task<> writeCandidate(std::string chatId, Json body, std::optional<std::string> locationId);
    std::optional<Json> candidate(std::string_view chatId, const std::optional<std::string>& locationId) const;
    // The proven configuration, else the candidate.
    std::optional<Json> cached(std::string_view chatId, const std::optional<std::string>& locationId) const;
    // Makes `body` the proven configuration and drops the candidate, in one write; writes nothing
    // when `body` is proven already (compared as JSON text) and no candidate is left.
    QCoro::Task<> prove(std::string chatId, Json body, std::optional<std::string> locationId);

    // How the proven and the candidate record of the location stand for `chatId`.
    records::RecordState provenState(std::string_view chatId, const std::optional<std::string>& locationId) const;
    records::RecordState candidateState(std::string_view chatId, const std::optional<std::string>& locationId) const;
    // Removes, in one write, the records of the location that no longer count for `chatId`
    // (another account's, too old, expired, another location's); nothing when none is stale.
    QCoro::Task<> purgeStale(std::string chatId, std::optional<std::string> locationId);
    // Removes, in one write, every proven and candidate record of every location and the last good
    // entries of the chosen locations (a denial: the account may no longer use what was issued to it).
    QCoro::Task<> clearAll();

private:
    std::shared_ptr<SettingsStore> _store;
    std::shared_ptr<Clock> _clock;
};

}  // namespace vx
