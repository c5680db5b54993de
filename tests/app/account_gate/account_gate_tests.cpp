// The account gate: verdicts, the dialog's answers, the cabinet round trip and its window.
#include <gtest/gtest.h>

#include "app/account_gate/account_gate.h"
#include "app/connection/state/startup_state.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/providers/clock_provider.h"
#include "app/settings/storage_providers.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

using namespace std::chrono_literals;

// The screen: answers the dialog as scripted; in the cabinet, time passes and the user may sign in.
class ScriptedScreen final : public AccountGateScreen {
public:
    // True goes on to the cabinet, false is a cancel, and an empty value is a dialog dismissed
    // without a choice.
    std::optional<bool> answer;
    // Added to the virtual clock in one jump, so a ten-minute stay costs no real time.
    std::chrono::seconds inCabinet{0};
    // When empty, the visit leaves the verdict as it was.
    std::optional<AppStartupState> verdictAfterCabinet;
    bool unmountInCabinet = false;

    std::vector<std::string> dialogs;
    int cabinetsOpened = 0;
    bool isMounted = true;
    // Set this before openCabinet can run, because it is dereferenced there without a check;
    // setVerdict is needed as well once verdictAfterCabinet has a value.
    std::shared_ptr<VirtualClock> clock;
    std::function<void(AppStartupState)> setVerdict;

    bool mounted() const override { return isMounted; }
    // The text is taken by value so that the coroutine frame owns it, and it is recorded before
    // the scripted answer is given.
    QCoro::Task<std::optional<bool>> askForAccount(std::string text) override {
        dialogs.push_back(std::move(text));
        co_return answer;
    }
    QCoro::Task<> openCabinet() override {
        // Time, verdict and mounting change before the task completes, so the gate finds them in
        // their new state when it resumes.
        ++cabinetsOpened;
        clock->advance(inCabinet);
        if (verdictAfterCabinet) setVerdict(*verdictAfterCabinet);
        if (unmountInCabinet) isMounted = false;
        co_return;
    }
};

struct Case {
    const char* name;
    AppStartupState verdict;
    std::optional<bool> answer;
    std::chrono::seconds inCabinet;
    std::optional<AppStartupState> after;
    // False leaves the callback an empty std::function, and resumeAnswer then has no effect.
    bool withResume;
    bool resumeAnswer;
    bool expected;
    // Empty means that no dialog may appear.
    std::optional<std::string> dialog;
    int cabinets;
    int resumeAsked;
};

TEST(AccountGate, AnswersByVerdictDialogAndCabinet) {
    constexpr auto anonymous = AppStartupState::readyAnonymous;
    constexpr auto linked = AppStartupState::readyLinked;
    const std::string signIn = AccountGate::kSignInText;
    // The window includes its end: 600 s still resumes, 601 s does not. In the late row
    // resumeAsked is 0, so the callback must not even be consulted, while a caller that declines
    // inside the window is asked once and still gets false.
    const std::vector<Case> cases = {
        {"linked", linked, {}, 0s, {}, true, true, true, {}, 0, 0},
        {"offline", AppStartupState::readyOffline, {}, 0s, {}, true, true, true, {}, 0, 0},
        {"cancelled", anonymous, false, 0s, {}, true, true, false, signIn, 0, 0},
        {"dismissed, re-confirm text",
         AppStartupState::readyReauthRequired,
         std::nullopt,
         0s,
         {},
         true,
         true,
         false,
         std::string(AccountGate::kReauthText),
         0,
         0},
        {"signed in within 9 minutes", anonymous, true, 540s, linked, true, true, true, signIn, 1, 1},
        {"the caller no longer wants to", anonymous, true, 540s, linked, true, false, false, signIn, 1, 1},
        {"exactly 10 minutes", anonymous, true, 600s, linked, true, true, true, signIn, 1, 1},
        {"10 minutes and 1 second", anonymous, true, 601s, linked, true, true, false, signIn, 1, 0},
        {"no resume asked for", anonymous, true, 10s, linked, false, true, false, signIn, 1, 0},
        {"still not linked", anonymous, true, 10s, anonymous, true, true, false, signIn, 1, 0},
    };
    for (const Case& c : cases) {
        auto clock = std::make_shared<VirtualClock>();
        ProviderContainer container;
        // The provider override reads this variable by reference, which lets the screen change the
        // verdict in the middle of a run.
        AppStartupState verdict = c.verdict;
        container.overrideWith(clockProvider, [clock](const ProviderRef&) -> std::shared_ptr<Clock> { return clock; });
        container.overrideWith(appStartupStateProvider, [&verdict](const ProviderRef&) { return verdict; });
        auto settings = std::make_shared<test::MemorySettingsBackend>();
        // ProviderRef comes by value because this lambda is a coroutine, where a reference
        // parameter could dangle after a suspension.
        container.overrideWith(
            userStorageProvider, [settings, clock](ProviderRef) -> QCoro::Task<std::shared_ptr<UserStorage>> {
                co_return std::make_shared<UserStorage>(co_await SettingsStore::open(settings), clock);
            });
        auto screen = std::make_shared<ScriptedScreen>();
        screen->answer = c.answer;
        screen->inCabinet = c.inCabinet;
        screen->verdictAfterCabinet = c.after;
        screen->clock = clock;
        screen->setVerdict = [&](AppStartupState s) {
            verdict = s;
            // Changing the variable is not enough: a verdict the container has already worked out
            // has to be dropped so that the next read runs the override again.
            container.invalidate(appStartupStateProvider);
        };
        int resumeAsked = 0;
        std::function<bool()> resume;
        if (c.withResume) {
            resume = [&resumeAsked, &c] {
                ++resumeAsked;
                return c.resumeAnswer;
            };
        }
        const bool result = syncWait(*clock, AccountGate::ensureLinked(screen, container, resume));
        EXPECT_EQ(result, c.expected) << c.name;
        // An empty list becomes nullopt first, so front() is not called on an empty vector.
        EXPECT_EQ(screen->dialogs.empty() ? std::nullopt : std::optional(screen->dialogs.front()), c.dialog) << c.name;
        EXPECT_EQ(screen->cabinetsOpened, c.cabinets) << c.name;
        EXPECT_EQ(resumeAsked, c.resumeAsked) << c.name;
    }
}

// Covers a screen gone before the gate starts, which must not show a dialog, and one that goes
// away while the cabinet is open, whose callback must not run.
TEST(AccountGate, AScreenThatIsGoneGetsFalse) {
    auto clock = std::make_shared<VirtualClock>();
    ProviderContainer container;
    container.overrideWith(clockProvider, [clock](const ProviderRef&) -> std::shared_ptr<Clock> { return clock; });
    container.overrideWith(appStartupStateProvider, [](const ProviderRef&) { return AppStartupState::readyAnonymous; });
    auto screen = std::make_shared<ScriptedScreen>();
    screen->clock = clock;
    screen->isMounted = false;
    EXPECT_FALSE(syncWait(*clock, AccountGate::ensureLinked(screen, container, [] { return true; })));
    EXPECT_TRUE(screen->dialogs.empty());

    auto leaving = std::make_shared<ScriptedScreen>();
    leaving->clock = clock;
    leaving->answer = true;
    leaving->unmountInCabinet = true;
    int asked = 0;
    // The callback would return true if it ran, so the count of 0 below shows that it was not
    // reached.
    EXPECT_FALSE(syncWait(*clock, AccountGate::ensureLinked(leaving, container, [&] { return ++asked > 0; })));
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace vx
