/*
 * Decides whether an action that needs a linked account may go on. A ready startup state answers
 * true at once; otherwise the user is asked, the cabinet is opened, and the action resumes only if
 * the state is ready afterwards. The screen is checked again after the waits, since it may close
 * meanwhile, and the container must live until the task ends.
 */
#include "app/account_gate/account_gate.h"

#include "app/connection/state/startup_state.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"

namespace vx {
namespace {

bool mayGoOn(AppStartupState state) {
    return state == AppStartupState::readyLinked || state == AppStartupState::readyOffline;
}

}  // namespace

QCoro::Task<bool> AccountGate::ensureLinked(std::shared_ptr<AccountGateScreen> screen, ProviderContainer& container,
                                            std::function<bool()> resumeWhile) {
    ProviderContainer* providers = &container;
    const AppStartupState verdict = providers->read(appStartupStateProvider);
    if (mayGoOn(verdict)) co_return true;
    if (!screen->mounted()) co_return false;

    const std::string text = verdict == AppStartupState::readyReauthRequired ? kReauthText : kSignInText;
    const std::optional<bool> answer = co_await screen->askForAccount(text);
    if (answer != true || !screen->mounted()) co_return false;

    const std::shared_ptr<Clock> clock = providers->read(clockProvider);
    const auto opened = clock->monotonicNow();
    co_await screen->openCabinet();
    // Without resumeWhile the answer is false even after a successful sign-in, so the action has
    // to be started again.
    if (!resumeWhile || !screen->mounted()) co_return false;
    if (clock->monotonicNow() - opened > kResumeWindow) co_return false;

    Outcome<std::shared_ptr<UserStorage>> storage = co_await settle(providers->future(userStorageProvider));
    if (storage.failed()) {
        logLine(log_tags::kAccountGateV1, "settings store unavailable: " + describeException(storage.error()));
        co_return false;
    }
    if (!screen->mounted()) co_return false;
    // Read anew, because the first verdict dates from before the cabinet was opened.
    if (!mayGoOn(providers->read(appStartupStateProvider))) co_return false;
    co_return resumeWhile();
}

}  // namespace vx
