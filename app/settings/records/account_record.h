#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/settings/session_bearer.h"
#include "app/settings/settings_store.h"

namespace vx {

// The signed-in account: its id, session token, verification, Telegram id and the Full VPN
// hand-off token. Every write is one write of the store and passes its failure on.
class AccountRecord {
public:
    AccountRecord(std::shared_ptr<SettingsStore> store, std::shared_ptr<SessionBearer> bearer);

    std::optional<std::string> chatId() const;
    // Another id than the stored one invalidates the requests of the old account and forgets its
    // access snapshot, in the same write.
    QCoro::Task<> setChatId(std::string id);

    // An empty stored token reads as absent.
    std::optional<std::string> sessionToken() const;
    QCoro::Task<> setSessionToken(std::string token);
    QCoro::Task<> clearSessionToken();

    bool verified() const;
    QCoro::Task<> markVerified();
    std::optional<std::int64_t> tgId() const;
    QCoro::Task<> setTgId(std::int64_t id);

    QCoro::Task<> setHandoffToken(std::string token);
    QCoro::Task<> clearHandoffToken();

private:
    std::shared_ptr<SettingsStore> _store;
    std::shared_ptr<SessionBearer> _bearer;
};

}  // namespace vx
