/*
 * Decides whether an action that needs an account may go on, and otherwise leads the user through
 * a dialog to the cabinet. After that visit the time limit, a store read, a second verdict and the
 * caller's own condition must all pass in turn.
 */
#include "app/screen_models/startup_account_gate.h"

#include "app/foundation/async/outcome.h"

namespace vx {
namespace {

bool mayGoOn(AppStartupState verdict) {
    return verdict == AppStartupState::readyLinked || verdict == AppStartupState::readyOffline;
}

}  // namespace

QCoro::Task<bool> StartupAccountGate::ensureLinked(std::function<bool()> resumeWhile) {
    // Copied into the coroutine frame, so the flow does not depend on the gate while it is
    // suspended.
    const Services services = _services;
    const AppStartupState verdict = services.verdict();
    if (mayGoOn(verdict)) co_return true;
    if (services.alive.isCancelled()) co_return false;
    ConfirmDialog dialog;
    dialog.title = "Нужен аккаунт";
    dialog.text = verdict == AppStartupState::readyReauthRequired
                      ? "Нужно повторно подтвердить аккаунт — это делается в профиле."
                      : "Для подключения войдите в профиль.";
    dialog.cancelLabel = "Отмена";
    dialog.confirmLabel = "Перейти в профиль";
    const bool toProfile = co_await services.host->confirm(std::move(dialog));
    if (!toProfile || services.alive.isCancelled()) co_return false;
    const auto openedAt = services.clock->monotonicNow();
    co_await services.host->pushCabinet();
    if (!resumeWhile || services.alive.isCancelled()) co_return false;
    // Returning after exactly 600 seconds still resumes; anything longer does not.
    if (services.clock->monotonicNow() - openedAt > kResumeWindow) co_return false;
    // The store is awaited before the verdict is asked for again.
    Outcome<std::shared_ptr<UserStorage>> storage = co_await settle(services.storage());
    if (storage.failed() || services.alive.isCancelled()) co_return false;
    if (!mayGoOn(services.verdict())) co_return false;
    co_return resumeWhile();
}

}  // namespace vx
