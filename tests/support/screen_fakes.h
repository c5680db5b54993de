/*
 * Lets view models run without a window, a server or a connection. The fakes note what they are
 * asked in public lists, and a test sets their answers beforehand or, through OpenQuestion,
 * afterwards, which resumes the waiting coroutine. MemorySettings is different: it puts the real
 * store and user storage on a backend in memory. FakeLoginService takes its results from queues
 * and throws once they run out.
 */
#pragma once

// Stand-ins for what the view models talk to: the connection, the window (dialogs, snack bars,
// links, routes), the account gate and the sign-in service. Dialogs either answer at once from a
// script or stay open until the test answers them.

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/foundation/async/completion_gate.h"
#include "app/foundation/async/listener_list.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/screen_models/account_gate.h"
#include "app/screen_models/connection_actions.h"
#include "app/screen_models/login_service.h"
#include "app/screen_models/screen_host.h"
#include "app/settings/settings_store.h"
#include "app/settings/user_storage.h"
#include "tests/support/memory_settings_backend.h"

namespace vx::test {

// An answer a test gives later.
class OpenQuestion {
public:
    QCoro::Task<bool> wait() {
        // The coroutine keeps its own share of the state and does not touch the question again, so
        // the question may move, as it does when a vector of them grows, or go away while someone
        // waits.
        const auto self = _state;
        co_await self->gate.wait();
        co_return self->answer;
    }
    void answer(bool value) {
        // Set before the gate opens, as the waiter reads it once it resumes.
        _state->answer = value;
        _state->gate.complete();
    }

private:
    struct State {
        CompletionGate gate;
        bool answer = false;
    };
    // Shared by copies, so answering a copy answers the original's waiter too.
    std::shared_ptr<State> _state = std::make_shared<State>();
};

class FakeConnection final : public ConnectionActions {
public:
    VpnState current = VpnState::initial();
    std::vector<std::string> calls;
    // What openVpnSettings answers; the call is noted either way.
    bool vpnSettingsOpen = false;

    void publish(VpnState next) {
        // Stored before the listeners run, so one that reads state() sees the same state it was
        // handed.
        current = std::move(next);
        _listeners.notify(current);
    }
    // Starts from the current state and replaces three fields. Mode and unverified fall back to
    // their defaults, not to their current values: after a publish with another mode, a publish
    // with just a status returns to gamingFirst.
    void publish(ConnectionStatus status, VpnMode mode = VpnMode::gamingFirst, bool unverified = false) {
        VpnState next = current;
        next.connection = status;
        next.mode = mode;
        next.trafficUnverified = unverified;
        publish(std::move(next));
    }

    const VpnState& state() const override { return current; }
    Subscription listen(std::function<void(const VpnState&)> onChange) override {
        return _listeners.add(std::move(onChange));
    }
    // Noted and nothing more: the state stays as it is until the test publishes the change that a
    // real connection would make.
    QCoro::Task<> toggleConnection() override { return _note("toggle"); }
    QCoro::Task<> setMode(VpnMode mode) override { return _note("setMode " + std::string(token(mode))); }
    QCoro::Task<> retryVpnPermission() override { return _note("retryVpnPermission"); }
    QCoro::Task<bool> openVpnSettings() override {
        calls.push_back("openVpnSettings");
        co_return vpnSettingsOpen;
    }
    QCoro::Task<> applyFullVpnLocationChoice() override { return _note("applyLocation"); }
    void accountSignedIn() override {
        // Publishes just when the current error is one of the account, so other errors stay and
        // listeners are not woken for nothing. This call leaves no entry in calls.
        if (current.errorOfAccount) publish(current.copyWith({.clearError = true}));
    }

private:
    // A QCoro task starts at once, so the call is noted even if the caller does not await it.
    QCoro::Task<> _note(std::string call) {
        calls.push_back(std::move(call));
        co_return;
    }
    ListenerList<VpnState> _listeners;
};

class FakeHost final : public ScreenHost {
public:
    // Scripted answers, taken in order; with none left a dialog stays open in `open`.
    std::deque<bool> answers;
    // Filled before the answer is known, so a dialog still waiting is already listed here.
    std::vector<ConfirmDialog> confirms;
    std::vector<VpnDisclosureTexts> disclosures;
    // Holds confirmations and disclosures together in the order they were asked. Answered
    // questions stay, so the indexes do not shift.
    std::vector<OpenQuestion> open;
    std::vector<std::string> snacks;
    std::vector<std::string> links;
    std::vector<std::string> openableLinks;  // the links that open; any other answers false
    bool linkThrows = false;
    std::optional<std::string> clipboard;
    bool backPossible = true;
    std::vector<std::string> routes;  // "close true", "popToFirst", "login finish", "cabinet"
    // What pushLogin returns; empty unless a test sets it.
    std::optional<bool> loginAnswer;

    QCoro::Task<bool> confirm(ConfirmDialog dialog) override {
        confirms.push_back(std::move(dialog));
        return _answer();
    }
    QCoro::Task<bool> showDisclosure(VpnDisclosureTexts texts) override {
        disclosures.push_back(std::move(texts));
        return _answer();
    }
    void snack(std::string text, std::chrono::milliseconds) override { snacks.push_back(std::move(text)); }
    QCoro::Task<bool> openLink(std::string address) override {
        // Noted before a failure is thrown, so the attempt shows even with linkThrows set. The
        // address must then match an entry of openableLinks exactly to answer true.
        links.push_back(address);
        if (linkThrows) throw std::runtime_error("no handler");
        co_return std::find(openableLinks.begin(), openableLinks.end(), address) != openableLinks.end();
    }
    QCoro::Task<std::optional<std::string>> clipboardText() override { co_return clipboard; }
    bool canGoBack() const override { return backPossible; }
    void closeSelf(std::optional<bool> answer) override {
        // Three forms: "close" without an answer, otherwise "close true" or "close false".
        routes.push_back(answer ? std::string("close ") + (*answer ? "true" : "false") : "close");
    }
    void popToFirst() override { routes.push_back("popToFirst"); }
    QCoro::Task<std::optional<bool>> pushLogin(LoginRequest request) override {
        // The request is read here before it is moved into lastLogin below.
        routes.push_back(request.finishMode ? "login finish" : "login");
        lastLogin = std::move(request);
        // Runs before the caller gets its answer, so a test can do here what the user would do on
        // the login screen, such as storing an account.
        if (onLogin) onLogin();
        co_return loginAnswer;
    }
    QCoro::Task<> pushCabinet() override {
        routes.push_back("cabinet");
        if (onCabinet) onCabinet();
        co_return;
    }
    std::function<void()> onCabinet;

    std::optional<LoginRequest> lastLogin;
    std::function<void()> onLogin;

private:
    QCoro::Task<bool> _answer() {
        if (!answers.empty()) {
            const bool answer = answers.front();
            answers.pop_front();
            // The value is passed as a parameter, not captured: a parameter lives in the
            // coroutine's frame, while a capture would go with the temporary lambda.
            return [](bool a) -> QCoro::Task<bool> { co_return a; }(answer);
        }
        open.emplace_back();
        // The wait takes its share of the state right away, so later questions may make the vector
        // move its elements.
        return open.back().wait();
    }
};

class FakeGate final : public ConnectAccountGate {
public:
    std::deque<bool> answers;  // none left: the gate stays open in `open`
    std::vector<OpenQuestion> open;
    int asked = 0;
    // The caller's condition from the latest call. The fake does not call it; a test can, to learn
    // whether the caller would still go on.
    std::function<bool()> lastResume;

    QCoro::Task<bool> ensureLinked(std::function<bool()> resumeWhile) override {
        // Counts each request, answered at once or left open.
        ++asked;
        lastResume = std::move(resumeWhile);
        if (!answers.empty()) {
            const bool answer = answers.front();
            answers.pop_front();
            return [](bool a) -> QCoro::Task<bool> { co_return a; }(answer);
        }
        open.emplace_back();
        return open.back().wait();
    }
};

// Settings in memory, with an account when asked.
struct MemorySettings {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<MemorySettingsBackend> backend = std::make_shared<MemorySettingsBackend>();
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    // Members are built in the order they are declared, so the backend must stand above the store,
    // and the store, clock and bearer above the storage.
    std::shared_ptr<SettingsStore> store = syncWait(SettingsStore::open(backend));
    std::shared_ptr<UserStorage> storage = std::make_shared<UserStorage>(store, clock, bearer);
    // Looked up each time the source is called, so a test can let one read fail and the next
    // succeed.
    bool readFails = false;

    void signIn(const std::string& id, std::optional<std::string> token = "token-1") {
        // Blocks until the real account storage has stored the sign-in; passing no token hands it
        // an empty one.
        syncWait(storage->account().storeSignIn(id, token));
    }
    std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> source() {
        // The function keeps a pointer to this object, which must stay in place for as long as the
        // function is used.
        return [this]() -> QCoro::Task<std::shared_ptr<UserStorage>> { return _read(readFails, storage); };
    }

private:
    static QCoro::Task<std::shared_ptr<UserStorage>> _read(bool fails, std::shared_ptr<UserStorage> storage) {
        // Thrown inside the coroutine, so the error reaches whoever awaits the task, not the plain
        // call.
        if (fails) throw std::runtime_error("settings unreadable");
        co_return storage;
    }
};

}  // namespace vx::test

namespace vx::test {

class FakeLoginService final : public LoginService {
public:
    std::deque<LoginResult> logins;  // none left: the call fails unexpectedly
    std::deque<SessionCompletion> completions;
    // Makes a completion fail even when results are queued; those stay in the queue for later.
    bool completionThrows = false;
    std::exception_ptr failure;  // what an unexpected failure throws; a plain error when none
    std::vector<std::string> calls;
    // Kept by loginWithCode without being run, so a test can run it itself.
    // switchToRedeemedAccount does run its own.
    BeforeAccountChange lastBefore;
    // Parks a call until the test answers it.
    std::optional<OpenQuestion> hold;

    QCoro::Task<LoginResult> loginWithCode(std::shared_ptr<UserStorage>, std::string code,
                                           BeforeAccountChange beforeAccountChange) override {
        calls.push_back("login " + code);
        lastBefore = std::move(beforeAccountChange);
        // The call is noted before it parks and the queues are looked at after, so a test can see
        // the call arrive and still choose its result.
        if (hold) co_await hold->wait();
        // A set failure counts just when no result is queued: with one login queued, the first
        // call succeeds and the second throws.
        if (logins.empty() && failure) std::rethrow_exception(failure);
        if (logins.empty()) throw std::runtime_error("store write failed");
        LoginResult result = logins.front();
        logins.pop_front();
        co_return result;
    }
    QCoro::Task<SessionCompletion> completeSessionWithCode(std::shared_ptr<UserStorage>, std::string code) override {
        calls.push_back("complete " + code);
        if (hold) co_await hold->wait();
        // With one completion queued, completionThrows set and no failure given, this falls
        // through to the plain "redeem failed" error.
        if ((completionThrows || completions.empty()) && failure) std::rethrow_exception(failure);
        if (completionThrows || completions.empty()) throw std::runtime_error("redeem failed");
        SessionCompletion completion = completions.front();
        completions.pop_front();
        co_return completion;
    }
    QCoro::Task<> switchToRedeemedAccount(std::shared_ptr<UserStorage>, std::string accountId,
                                          BeforeAccountChange beforeAccountChange, std::string sessionToken) override {
        calls.push_back("switch " + accountId + " " + sessionToken);
        // Awaited after the call is noted, so whatever it does comes after the "switch" entry; an
        // empty callback is skipped.
        if (beforeAccountChange) co_await beforeAccountChange();
    }
    QCoro::Task<bool> discardRedeemedSession(std::string sessionToken) override {
        calls.push_back("discard " + sessionToken);
        co_return true;
    }
};

}  // namespace vx::test
