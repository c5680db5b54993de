/*
 * Restores the stored session at start-up and reduces the result to one verdict for the gates.
 * restoreSession opens the settings, looks for a stored account id and asks the backend about it,
 * holding the session bearer's restore gate until it knows the result. appStartupStateProvider
 * then combines that result with the storage state and the rejection flag. Its checks run in order
 * of priority, so moving one changes the verdict.
 */
#include "app/connection/state/startup_state.h"

#include <array>
#include <exception>

#include "app/account/account_providers.h"
#include "app/backend/backend_providers.h"
#include "app/backend/session_rejected_provider.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/settings/storage_providers.h"

namespace vx {

// The enum value is the index into kNames, so a new value needs its name at the same position.
std::string toString(SessionRestore restore) {
    static constexpr std::array<std::string_view, 5> kNames{"missing", "valid", "rejected", "unreachable",
                                                            "storageUnavailable"};
    return "SessionRestore." + std::string(kNames[static_cast<std::size_t>(restore)]);
}

std::string toString(AppStartupState state) {
    static constexpr std::array<std::string_view, 4> kNames{"readyAnonymous", "readyLinked", "readyReauthRequired",
                                                            "readyOffline"};
    return "AppStartupState." + std::string(kNames[static_cast<std::size_t>(state)]);
}

// No default case, so a compiler can warn when a new SessionRestore value is left unmapped. The
// two cases that break share the offline verdict: neither proves the session bad.
AppStartupState startupStateFor(SessionRestore restore) {
    switch (restore) {
        case SessionRestore::missing:
            return AppStartupState::readyAnonymous;
        case SessionRestore::valid:
            return AppStartupState::readyLinked;
        case SessionRestore::rejected:
            return AppStartupState::readyReauthRequired;
        case SessionRestore::unreachable:
        case SessionRestore::storageUnavailable:
            break;
    }
    return AppStartupState::readyOffline;
}

namespace {

QCoro::Task<SessionRestore> restoreSession(ProviderRef ref) {
    const std::shared_ptr<SessionBearer> bearer = ref.read(apiClientProvider)->bearer();
    Outcome<std::shared_ptr<SettingsStore>> store = co_await settle(ref.watchFuture(sharedPrefsProvider));
    if (store.failed()) {
        logLine(log_tags::kSessionRestoreV1, "settings store unavailable: " + describeException(store.error()));
        bearer->markRestoreSettled("storage");
        co_return SessionRestore::storageUnavailable;
    }
    auto storage = std::make_shared<UserStorage>(store.take(), ref.read(clockProvider), bearer);
    std::optional<std::string> chatId;
    // Rethrown instead of mapped to a SessionRestore value; appStartupStateProvider sees the error
    // and answers readyOffline.
    try {
        chatId = storage->account().chatId();
    } catch (...) {
        bearer->markRestoreSettled();
        throw;
    }
    if (!isValidChatId(chatId)) {
        bearer->markRestoreSettled();
        co_return SessionRestore::missing;
    }
    const std::shared_ptr<AccountAuth> auth = ref.read(accountAuthProvider);
    Outcome<bool> answer = co_await settle(auth->revalidateStored(storage));
    // Settled before the answer is examined, so one call covers success, refusal and failure
    // alike.
    bearer->markRestoreSettled();
    if (answer.failed()) {
        logLine(log_tags::kSessionRestoreV1, "revalidation failed: " + describeException(answer.error()));
        co_return SessionRestore::unreachable;
    }
    co_return answer.take() ? SessionRestore::valid : SessionRestore::rejected;
}

}  // namespace

const AsyncProvider<SessionRestore> sessionRestoreProvider{
    [](ProviderRef ref) -> QCoro::Task<SessionRestore> { return restoreSession(std::move(ref)); }};

const Provider<AppStartupState> appStartupStateProvider{[](const ProviderRef& ref) -> AppStartupState {
    const AsyncValue<std::shared_ptr<UserStorage>> storage = ref.watch(userStorageProvider);
    const bool rejected = ref.watch(sessionRejectedProvider);
    const AsyncValue<SessionRestore> restore = ref.watch(sessionRestoreProvider);
    // The three watches above come before the first return, so a change in any of them renews the
    // verdict even after an early exit.
    if (storage.isLoading() || storage.hasError() || !storage.hasValue()) return AppStartupState::readyAnonymous;
    if (!isValidChatId((*storage.valueOrNull())->account().chatId())) return AppStartupState::readyAnonymous;
    // A rejection outranks the restore result: a session that restored as valid and is refused
    // later still asks for a new sign-in.
    if (rejected) return AppStartupState::readyReauthRequired;
    // While the revalidation runs, a stored id counts as linked; the verdict may still change once
    // it ends.
    if (restore.isLoading()) return AppStartupState::readyLinked;
    if (restore.hasError()) return AppStartupState::readyOffline;
    return startupStateFor(restore.value());
}};

}  // namespace vx
