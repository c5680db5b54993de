#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/foundation/time/clock.h"
#include "app/settings/session_bearer.h"
#include "app/settings/settings_store.h"

namespace vx {

// The signed-in account: its id, session token, verification, Telegram id and the Full VPN
// hand-off token. Every write is one write of the store and passes its failure on.
//
// An account being left (markLeaving) reads as none: its session is ended or about to be, so
// whatever this computer could not yet clear of it must not count as signed in. Its keys stay
// until the logout's clearing, a new sign-in or the next start's purge removes them.
// The id of the account signed in, as every reader of the store must see it: none while the
// stored one is being left.
std::optional<std::string> signedInAccountId(const SettingsStore& store);

class AccountRecord {
public:
    // With a clock, a change of the id also removes the records that no longer count for the new
    // one (staleRecordKeys) in the same write.
    AccountRecord(std::shared_ptr<SettingsStore> store, std::shared_ptr<SessionBearer> bearer,
                  std::shared_ptr<Clock> clock = nullptr);

    std::optional<std::string> chatId() const;
    // Another id than the stored one invalidates the requests of the old account and forgets its
    // access snapshot and its stale records, in the same write.
    QCoro::Task<> setChatId(std::string id);

    // An empty stored token reads as absent.
    std::optional<std::string> sessionToken() const;
    // The stored token also while the account is being left: the session to end on the server.
    std::optional<std::string> sessionTokenToEnd() const;
    QCoro::Task<> setSessionToken(std::string token);
    QCoro::Task<> clearSessionToken();

    bool verified() const;
    QCoro::Task<> markVerified();
    std::optional<std::int64_t> tgId() const;
    QCoro::Task<> setTgId(std::int64_t id);

    // A sign-in in one write: the id (as setChatId), the verified flag, and the session token, or,
    // without one, the removal of a stored token. A failure stores none of it.
    QCoro::Task<> storeSignIn(std::string id, std::optional<std::string> token);
    // Hands the device to the account a link names, in one write: the id, the Telegram id and the
    // hand-over token when given, onboarding done. Another id than the stored one also drops the
    // session token and the verified flag, so the new id is probed at the next start.
    QCoro::Task<> storeHandOver(std::string id, std::optional<std::int64_t> tgId,
                                std::optional<std::string> handoffToken);

    // Set before a session of the stored account is ended, so that a clearing that fails later
    // leaves no account that looks signed in. Cleared with the account's other keys.
    bool leaving() const;
    QCoro::Task<> markLeaving();

    QCoro::Task<> setHandoffToken(std::string token);
    QCoro::Task<> clearHandoffToken();

private:
    // What every change of the id adds to its batch.
    void _forgetOldAccountIn(SettingsBatch& batch, std::string_view newId) const;
    // What a change of the id adds to its batch: everything of the account before it.
    void _leaveStoredAccountIn(SettingsBatch& batch, std::string_view newId) const;

    std::shared_ptr<SettingsStore> _store;
    std::shared_ptr<SessionBearer> _bearer;
    std::shared_ptr<Clock> _clock;
};

}  // namespace vx
