// The login screen's flows: ordinary sign-in, finish mode, paste, links and the login link.
#include <gtest/gtest.h>

#include "app/account/sign_in_not_stored.h"
#include "app/screen_models/login_service.h"
#include "app/screen_models/login_view_model.h"
#include "app/settings/settings_table.h"
#include "tests/support/account_world.h"
#include "tests/support/screen_fakes.h"

namespace vx {
namespace {

// Builds a scripted answer for the fake's finish mode. The trailing arguments default to empty, so
// a test gives just what its outcome carries: `otherAccount` passes `std::nullopt` for the
// failure, then the id and the token of the redeemed session.
SessionCompletion completion(SessionCompletionOutcome outcome, std::optional<LoginResult> failure = std::nullopt,
                             std::optional<std::string> accountId = std::nullopt,
                             std::optional<std::string> token = std::nullopt) {
    SessionCompletion made;
    made.outcome = outcome;
    made.failure = std::move(failure);
    made.accountId = std::move(accountId);
    made.sessionToken = std::move(token);
    return made;
}

// Holds the fakes and builds the screen over them. The fakes live as long as the test, not the
// screen: a second `open()` gets a new view model but the same recorded calls, routes, snacks and
// effects. A test that opens twice therefore clears what it is about to compare, or looks at the
// last entry.
class LoginTest : public ::testing::Test {
protected:
    test::MemorySettings settings;
    std::shared_ptr<test::FakeLoginService> auth = std::make_shared<test::FakeLoginService>();
    std::shared_ptr<LoginService> service;  // when set, in place of the fake
    std::shared_ptr<test::FakeConnection> connection = std::make_shared<test::FakeConnection>();
    std::shared_ptr<test::FakeHost> host = std::make_shared<test::FakeHost>();
    std::vector<std::string> effects;  // "reload", "clear link"
    std::unique_ptr<LoginViewModel> login;

    // Builds a new view model over the current members, so `settings`, `service` and the options
    // have to be set up before the call. The callbacks capture the fixture, not the screen, and so
    // still work for a sign-in that outlives its screen. The drain at the end runs what opening
    // has queued before the first check.
    void open(LoginViewModel::Options options = {}) {
        LoginViewModel::Services services;
        // A test that sets `service` runs against that one alone, and the scripts and recorded
        // calls of `auth` then play no part.
        services.auth = service ? service : auth;
        services.storage = settings.source();
        // Looks up `settings.storage` at the time of the call, so it follows a storage that a test
        // puts in its place.
        services.loadedStorage = [this] { return settings.storage; };
        services.reloadStorage = [this] { effects.push_back("reload"); };
        services.clearLoginLink = [this] { effects.push_back("clear link"); };
        services.connection = connection;
        services.host = host;
        services.hosts = DeepLinkHosts{"veltrix.localhost", "pay.veltrix.localhost", "store.game.localhost"};
        services.links = LoginLinks{"veltrix.localhost", "https://veltrix.localhost/login", "tg://bot", "https://web/bot"};
        login = std::make_unique<LoginViewModel>(std::move(options), std::move(services));
        VirtualClock::drainEvents();
    }
    // A question left unanswered would keep the flow that asked it suspended. Answering no and
    // draining lets such flows end while the fakes they use still exist.
    void TearDown() override {
        for (auto& question : host->open) question.answer(false);
        VirtualClock::drainEvents();
    }
    void type(const char* text) { login->setCode(QString::fromUtf8(text)); }
    // Presses the button and runs the queued work, so checks after it see the finished sign-in
    // unless the fake is held or a question is open. Tests over the demo backend call
    // `login->submit()` themselves and pump until a result shows.
    void submit() {
        login->submit();
        VirtualClock::drainEvents();
    }
    std::string text(const QString& value) const { return value.toStdString(); }
};

// Follows one code from the field to the closed screen: it is trimmed before it reaches the
// service, the link is cleared before the settings are reloaded, and the screen closes with true.
TEST_F(LoginTest, OrdinarySignInClosesOnlyItselfWithTrue) {
    open();
    EXPECT_EQ(text(login->title()), "ВХОД В АККАУНТ");
    type("  VX-1234 ");
    auth->logins = {LoginResult::succeeded("700100200")};
    submit();
    EXPECT_EQ(auth->calls, std::vector<std::string>{"login VX-1234"});
    EXPECT_EQ(effects, (std::vector<std::string>{"clear link", "reload"}));
    EXPECT_EQ(host->routes, std::vector<std::string>{"close true"});
    EXPECT_TRUE(host->snacks.empty());
    // The sign-in turns the VPN off before another account takes over.
    ASSERT_TRUE(auth->lastBefore);
    // The fake keeps the callback it was handed, and the test runs it here. Exactly one "setMode
    // off" afterwards shows that the callback is what turns the VPN off.
    syncWait(auth->lastBefore());
    EXPECT_EQ(connection->calls, std::vector<std::string>{"setMode off"});
}

// The promo message from the service comes first, then the notice that the account is another one.
// That notice depends on comparing the id signed in with the id held: 700100200 against 700100100
// shows it, 700100100 against itself does not.
TEST_F(LoginTest, SnackBarsOfASignIn) {
    settings.signIn("700100100");
    open();
    EXPECT_TRUE(login->signedInLineVisible());
    type("VX-1");
    auth->logins = {LoginResult::succeeded(" 700100200 ", "Промокод применён")};
    host->backPossible = false;  // the start-up gate's own screen: clearing the link leaves it
    submit();
    EXPECT_EQ(host->snacks, (std::vector<std::string>{"Промокод применён", LoginViewModel::kOtherAccountSnack}));
    EXPECT_TRUE(host->routes.empty());

    SetUp();
    // The host is shared by both halves, so the two snacks of the first sign-in have to go before
    // the check for none.
    host->snacks.clear();
    open();
    type("VX-1");
    auth->logins = {LoginResult::succeeded("700100100")};
    submit();
    EXPECT_TRUE(host->snacks.empty());  // the same account again
}

// One screen goes through all the cases without being reopened, so each case also shows that the
// failure before it left the screen usable.
TEST_F(LoginTest, EachFailureIsExplainedAndClearsBusy) {
    struct Case {
        LoginResult result;
        const char* typed;
        const char* title;
        // Whether the extra hint is expected. Both "123456" and "vx-12" fail as `invalid`, but
        // just the first gets a hint, so the hint depends on the typed text as well as on the kind
        // of error.
        bool hint;
    };
    const Case cases[] = {
        {LoginResult::failed(LoginErrorKind::invalid), "123456", "❌ Вход не выполнен", true},
        {LoginResult::failed(LoginErrorKind::invalid), "vx-12", "❌ Вход не выполнен", false},
        {LoginResult::failed(LoginErrorKind::expired), "VX-1", "❌ Вход не выполнен", false},
        {LoginResult::failed(LoginErrorKind::used), "VX-1", "❌ Вход не выполнен", false},
        {LoginResult::failed(LoginErrorKind::rateLimited), "VX-1", "⚠️ Не удалось проверить код", false},
        {LoginResult::failed(LoginErrorKind::network), "VX-1", "⚠️ Не удалось проверить код", false},
        {LoginResult::failed(LoginErrorKind::needsFreshCode), "VX-1", "❌ Вход не выполнен", false},
    };
    open();
    for (const Case& c : cases) {
        type(c.typed);
        auth->logins = {c.result};
        submit();
        EXPECT_FALSE(login->busy()) << c.typed;
        ASSERT_TRUE(login->resultVisible()) << c.typed;
        EXPECT_EQ(text(login->resultTitle()), c.title) << c.typed;
        // The fallback "?" makes a kind without a message fail the comparison instead of matching
        // an empty text.
        EXPECT_EQ(text(login->resultText()), loginErrorMessage(c.result).value_or("?")) << c.typed;
        EXPECT_EQ(!login->resultHint().isEmpty(), c.hint) << c.typed;
        EXPECT_TRUE(login->submitEnabled()) << c.typed;
    }
    EXPECT_TRUE(host->routes.empty());
    // Typing again clears the explanation.
    type("VX-2");
    EXPECT_FALSE(login->resultVisible());
}

// An exception from the sign-in and an unreadable store both have to end as an explained network
// failure. If either escaped the flow, the busy state would stay set and block the next attempt.
TEST_F(LoginTest, UnexpectedFailuresNeverLeaveItBusy) {
    open();
    type("VX-1");
    auth->logins.clear();  // the sign-in throws
    submit();
    EXPECT_FALSE(login->busy());
    // Stops the test here when there is no result, since the next line dereferences the optional.
    ASSERT_TRUE(login->lastResult());
    EXPECT_EQ(login->lastResult()->errorKind, LoginErrorKind::network);

    settings.readFails = true;  // the store cannot be read
    type("VX-2");
    submit();
    EXPECT_FALSE(login->busy());
    EXPECT_EQ(login->lastResult()->errorKind, LoginErrorKind::network);
}

// The type of the exception, and for `SignInNotStored` its flag, decide what the user is told.
// False gives `acceptedNotStored`, true gives `previousLeftNotStored`, a bare
// `SettingsWriteFailed` gives `notStored`, and other exceptions fall back to `network`.
TEST_F(LoginTest, AStoreThatCannotWriteIsToldAsSuch) {
    const SettingsWriteFailed notWritten("the change of \"chat_id\"", "No space left on device");
    struct Case {
        const char* name;
        // Kept as an exception pointer so that exceptions of different types fit in one table and
        // each can be thrown again in both modes.
        std::exception_ptr failure;
        LoginErrorKind kind;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"the code was accepted", std::make_exception_ptr(SignInNotStored(notWritten, false)),
         LoginErrorKind::acceptedNotStored, "⚠️ Не удалось сохранить вход"},
        {"accepted after the session before was ended", std::make_exception_ptr(SignInNotStored(notWritten, true)),
         LoginErrorKind::previousLeftNotStored, "⚠️ Не удалось сохранить вход"},
        {"before the code was tried", std::make_exception_ptr(notWritten), LoginErrorKind::notStored,
         "⚠️ Не удалось сохранить вход"},
        {"anything else", std::make_exception_ptr(std::runtime_error("redeem failed")), LoginErrorKind::network,
         "⚠️ Не удалось проверить код"},
    };
    // The ordinary and the finish flow call different methods of the service, so the four failures
    // are run through both, eight sign-ins in all.
    for (const bool finishMode : {false, true}) {
        for (const Case& c : cases) {
            LoginViewModel::Options options;
            options.finishMode = finishMode;
            open(options);
            auth->failure = c.failure;
            // `failure` is what the fake throws, and this flag makes the finish-mode call throw as
            // well. In ordinary mode the flag has no bearing on the result.
            auth->completionThrows = true;
            type("VX-1");
            submit();
            EXPECT_FALSE(login->busy()) << c.name;
            ASSERT_TRUE(login->lastResult()) << c.name;
            EXPECT_EQ(login->lastResult()->errorKind, c.kind) << c.name << " finish=" << finishMode;
            EXPECT_EQ(text(login->resultTitle()), c.title) << c.name;
            EXPECT_EQ(text(login->resultText()), loginErrorMessage(LoginResult::failed(c.kind)).value_or("?"))
                << c.name;
        }
    }
    // The server has already accepted the code in this case and the trouble is on the device, so
    // advice to check the internet would send the user the wrong way.
    EXPECT_EQ(loginErrorMessage(LoginResult::failed(LoginErrorKind::acceptedNotStored))->find("Проверь интернет"),
              std::string::npos);
}

// Over the sign-in service and the demo backend, the data folder turning read-only once the
// server has ended the session held before: the line says what was ended and what was not saved,
// and every screen reads the settings again, in which the old account is signed out.
TEST_F(LoginTest, ASignInNotStoredAfterTheOldSessionEndedSaysBoth) {
    for (const bool finishMode : {true, false}) {  // a switch from the finish screen; another account's code
        // A new world for each pass, because the count of logout requests and the refused writes
        // would otherwise carry over into the next one.
        test::AccountWorld account;
        ASSERT_EQ(syncWait(account.auth.loginWithCode(account.storage, "111111")).outcome, LoginOutcome::success);
        settings.storage = account.storage;
        // The world owns `auth` as a plain member, so the pointer gets a deleter that does
        // nothing. Nothing keeps `auth` alive for the screen, which is why the screen is reset
        // before the pass ends.
        service = loginServiceOver(std::shared_ptr<AccountAuth>(&account.auth, [](AccountAuth*) {}));
        LoginViewModel::Options options;
        options.finishMode = finishMode;
        open(options);
        effects.clear();
        // Writes go through until the first logout request has reached the backend and are refused
        // from then on. That places the failure exactly between ending the old session and storing
        // the new one.
        account.settings->refuseWritesWhen = [&account] { return account.requestsTo("/api/auth/logout") > 0; };
        // Answers the account switch question of finish mode. Without a scripted answer the flow
        // would wait and no result would appear.
        host->answers = {true};
        type("222222");
        login->submit();
        // Draining the queue once is not enough for work that goes through the demo backend, so
        // the events are pumped until the result is there.
        ASSERT_TRUE(test::pumpUntil([&] { return login->lastResult().has_value(); })) << finishMode;
        EXPECT_EQ(login->lastResult()->errorKind, LoginErrorKind::previousLeftNotStored) << finishMode;
        const std::string line = text(login->resultText());
        EXPECT_NE(line.find("Прежний вход завершён"), std::string::npos) << line;
        EXPECT_NE(line.find("новый не удалось сохранить"), std::string::npos) << line;
        // A failed sign-in does not clear the link, but it does reload, because the settings
        // changed when the old account was signed out.
        EXPECT_EQ(effects, std::vector<std::string>{"reload"}) << finishMode;
        EXPECT_FALSE(account.storage->account().chatId()) << finishMode;
        // Exactly one request: the failed write must not lead to a second logout.
        EXPECT_EQ(account.requestsTo("/api/auth/logout"), 1u) << finishMode;
        EXPECT_TRUE(host->routes.empty()) << finishMode;
        // The screen refers to `account` through the service and has to go before the world is
        // destroyed at the end of this pass.
        login.reset();
    }
}

// Every key of the account that a logout would remove, each with a value of its kind.
void storeEveryKeyOfTheAccount(SettingsStore& store) {
    using namespace storage_keys;
    for (const SettingRow& row : kSettingsTable) {
        if (!row.clearedOnLogout) continue;
        // These four describe the sign-in itself. Filler values would replace the real id and
        // token or mark the account as leaving, and the sign-in under test would start from a
        // broken state.
        if (row.key == kChatId || row.key == kSessionToken || row.key == kAccountVerified || row.key == kAccountLeaving)
            continue;
        // A row with an exact shape is stored under its own name; other rows stand for a family of
        // keys, so one member is made for the location "de-fra".
        std::string key(row.shape == KeyShape::exact ? row.key : perLocationKey(row.key, std::string("de-fra")));
        // The key is moved in each branch, which works because a row has a single kind and so at
        // most one of the three branches runs.
        if (row.kind == SettingKind::flag) syncWait(store.setBool(std::move(key), true));
        if (row.kind == SettingKind::integer) syncWait(store.setInt(std::move(key), 7));
        if (row.kind == SettingKind::text) syncWait(store.setString(std::move(key), "kept"));
    }
}

// Over the sign-in service and the demo backend: a second sign-in while an account is held, typed
// or handed over as a login link, with the old session's revoke confirmed, refused or cut off.
// The same account keeps every key but its session; another one is cleared before it is stored.
TEST_F(LoginTest, ASignInAgainKeepsTheSameAccountAndClearsAnother) {
    struct Road {
        const char* name;
        const char* code;
        bool link;
        const char* account;
        bool session;  // a code that brings a session, not an id alone
    };
    const std::vector<Road> roads = {
        {"the same account's code", "111111", false, "700100200", true},
        {"the same account's id", "700100200", false, "700100200", false},
        {"the same account's login link", "111111", true, "700100200", true},
        {"another account's code", "222222", false, "700100201", true},
        {"another account's id", "700100201", false, "700100201", false},
        {"another account's login link", "222222", true, "700100201", true},
    };
    struct Revoke {
        const char* name;
        // Empty leaves the backend to its ordinary answer. The cut-off case announces 64 bytes and
        // sends one, so the reply ends before it is complete.
        std::optional<sandbox::Answer> answer;
    };
    const std::vector<Revoke> revokes = {
        {"confirmed", std::nullopt},
        {"refused", sandbox::Answer{.status = 500, .body = "{}"}},
        {"cut off", sandbox::Answer{.body = "{", .announcedLength = 64}},
    };
    for (const Road& road : roads) {
        for (const Revoke& revoke : revokes) {
            const std::string name = std::string(road.name) + ", revoke " + revoke.name;
            test::AccountWorld account;
            ASSERT_EQ(syncWait(account.auth.loginWithCode(account.storage, "111111")).outcome, LoginOutcome::success);
            storeEveryKeyOfTheAccount(account.storage->store());
            // Taken after all the keys are filled in and before the second sign-in, so it is the
            // state that the same account has to keep.
            const SettingsMap before = account.settings->entries;
            const std::string oldToken = *account.storage->account().sessionToken();
            if (revoke.answer) account.backend.main.expect("POST", "/api/auth/logout", *revoke.answer);

            // The screen has to read the same storage that the service writes, otherwise it would
            // compare the new id with the wrong account.
            settings.storage = account.storage;
            service = loginServiceOver(std::shared_ptr<AccountAuth>(&account.auth, [](AccountAuth*) {}));
            LoginViewModel::Options options;
            // A login link arrives as the initial code and is not typed. It still needs the press
            // on submit below, as a typed code does.
            if (road.link) options.initialCode = road.code;
            open(options);
            connection->calls.clear();
            // Routes left from the run before would satisfy the wait below at once, before this
            // sign-in has done anything.
            host->routes.clear();
            if (!road.link) type(road.code);
            login->submit();
            // Waits for either a route or an explained failure, so a failed sign-in is reported by
            // the next check instead of running into the end of the wait.
            ASSERT_TRUE(test::pumpUntil([&] { return !host->routes.empty() || login->lastResult(); })) << name;
            EXPECT_EQ(host->routes, std::vector<std::string>{"close true"}) << name << ": the sign-in failed";
            // The old session is ended on the server whatever the sign-in does with the account.
            EXPECT_TRUE(test::pumpUntil([&] { return account.requestsTo("/api/auth/logout") == 1; })) << name;

            const AccountRecord stored = account.storage->account();
            EXPECT_EQ(stored.chatId(), road.account) << name;
            EXPECT_FALSE(stored.leaving()) << name;
            EXPECT_TRUE(stored.verified()) << name;
            EXPECT_EQ(stored.sessionToken().has_value(), road.session) << name;
            // For an id alone there is no token stored, and an empty optional also differs from
            // the old token, so this check holds on every road.
            EXPECT_NE(stored.sessionToken(), oldToken) << name;
            // Requests have to go out with the session just stored, or with none after an id, and
            // not with the one that was ended.
            EXPECT_EQ(account.backend.bearer->token(), stored.sessionToken()) << name;

            SettingsMap after = account.settings->entries;
            const std::string tokenKey(storage_keys::kSessionToken);
            const std::string idKey(storage_keys::kChatId);
            if (std::string(road.account) == "700100200") {
                SettingsMap expected = before;
                // The session token is the one thing allowed to change, so it is taken out of both
                // maps and the rest has to be equal. Keys are matched by their ending, which
                // leaves room for a prefix in the stored name.
                std::erase_if(expected, [&](const auto& e) { return e.first.ends_with(tokenKey); });
                std::erase_if(after, [&](const auto& e) { return e.first.ends_with(tokenKey); });
                EXPECT_EQ(after, expected) << name << ": the same account lost or changed a key";
                EXPECT_TRUE(connection->calls.empty()) << name << ": the VPN was turned off";
            } else {
                for (const SettingRow& row : kSettingsTable) {
                    // The new sign-in writes its own id, token and verified mark, so finding those
                    // proves nothing. The remaining keys cleared on logout, the leaving mark among
                    // them, must be gone.
                    if (!row.clearedOnLogout || row.key == idKey || row.key == tokenKey ||
                        row.key == storage_keys::kAccountVerified)
                        continue;
                    for (const auto& [key, value] : after) {
                        // Looks for the row's name anywhere in the stored key, so the entry made
                        // for "de-fra" is found as well as the exact ones.
                        EXPECT_FALSE(key.find(row.key) != std::string::npos) << name << ": " << key << " kept";
                    }
                }
                EXPECT_EQ(connection->calls, std::vector<std::string>{"setMode off"}) << name;
            }
            login.reset();
        }
    }
}

TEST_F(LoginTest, NoSubmitWhileBusyOrWithoutText) {
    open();
    type("   ");
    EXPECT_FALSE(login->submitEnabled());
    submit();
    EXPECT_TRUE(auth->calls.empty());
    type("VX-1");
    // Makes the fake wait for an answer in the middle of the sign-in, which keeps the screen busy
    // after the queue has been drained.
    auth->hold.emplace();
    auth->logins = {LoginResult::failed(LoginErrorKind::expired)};
    submit();
    EXPECT_TRUE(login->busy());
    EXPECT_EQ(text(login->submitLabel()), "ПРОВЕРЯЕМ...");
    EXPECT_FALSE(login->linkButtonsEnabled());
    // The second press must not reach the service: the count below stays at one call, and
    // `goHome()` leaves no route.
    submit();
    login->goHome();  // disabled while busy
    EXPECT_EQ(auth->calls.size(), 1u);
    EXPECT_TRUE(host->routes.empty());
    auth->hold->answer(true);
    VirtualClock::drainEvents();
    EXPECT_FALSE(login->busy());
}

// The screen that started a sign-in may go meanwhile (a second login link rebuilds it): the
// sign-in still ends as one does, and only closing the screen is left out, for it is gone.
TEST_F(LoginTest, ASignInOutlivesTheScreenThatStartedIt) {
    for (const bool finishMode : {false, true}) {
        effects.clear();
        LoginViewModel::Options options;
        options.finishMode = finishMode;
        open(options);
        type("VX-1");
        auth->hold.emplace();
        auth->logins = {LoginResult::succeeded("700100200")};
        // Both scripts are set whatever the mode: the ordinary flow takes its result from
        // `logins`, the finish flow takes it from `completions`.
        auth->completions = {completion(SessionCompletionOutcome::completed)};
        submit();
        // The screen is destroyed while its sign-in is suspended in the service. The rest of the
        // flow then has to run without touching the view model, on the services it still holds.
        login.reset();
        auth->hold->answer(true);
        VirtualClock::drainEvents();
        EXPECT_TRUE(host->routes.empty()) << finishMode;
        // Finish mode does not clear the login link, so reloading the settings is the one effect
        // it leaves.
        const std::vector<std::string> expected =
            finishMode ? std::vector<std::string>{"reload"} : std::vector<std::string>{"clear link", "reload"};
        EXPECT_EQ(effects, expected) << finishMode;
        auth->hold.reset();
    }
}

// Goes through a completed session, another account refused and another account accepted. The
// connection's calls are not cleared between them, so the single "setMode off" at the end also
// proves that the first two left the VPN alone.
TEST_F(LoginTest, FinishModeOutcomes) {
    LoginViewModel::Options options;
    options.finishMode = true;
    options.beforeAccountChange = [this]() -> QCoro::Task<> { return connection->setMode(VpnMode::off); };

    open(options);
    EXPECT_EQ(text(login->title()), "ЗАВЕРШИТЕ ВХОД");
    EXPECT_FALSE(login->signedInLineVisible());
    type("VX-1");
    auth->completions = {completion(SessionCompletionOutcome::completed)};
    submit();
    EXPECT_EQ(host->routes, std::vector<std::string>{"close true"});
    EXPECT_EQ(effects, std::vector<std::string>{"reload"});

    // Another account's code, kept.
    host->routes.clear();
    open(options);
    type("VX-2");
    // The code has already been redeemed, so the answer brings the id and the live session of the
    // other account. From here that session has to be either switched to or discarded.
    auth->completions = {completion(SessionCompletionOutcome::otherAccount, std::nullopt, "700100300", "redeemed-1")};
    host->answers = {false};
    submit();
    ASSERT_EQ(host->confirms.size(), 1u);
    EXPECT_EQ(host->confirms[0].title, "Сменить аккаунт?");
    EXPECT_EQ(host->confirms[0].confirmLabel, "Сменить аккаунт");
    // Refusing the switch gives up the redeemed session and leaves the account on the device as it
    // was.
    EXPECT_EQ(auth->calls.back(), "discard redeemed-1");
    EXPECT_FALSE(login->busy());
    EXPECT_EQ(text(login->infoText()), LoginViewModel::kKeptAccountInfo);
    EXPECT_TRUE(host->routes.empty());

    // Another account's code, switched: the VPN goes off first, back to the first screen.
    auth->completions = {completion(SessionCompletionOutcome::otherAccount, std::nullopt, "700100300", "redeemed-2")};
    host->answers = {true};
    // The code is not typed again: after the refusal "VX-2" is still in the field and can be
    // submitted once more.
    submit();
    EXPECT_EQ(auth->calls.back(), "switch 700100300 redeemed-2");
    EXPECT_EQ(connection->calls, std::vector<std::string>{"setMode off"});
    // A switch goes back to the first screen, whereas finishing the same account's session closes
    // with true.
    EXPECT_EQ(host->routes, std::vector<std::string>{"popToFirst"});
    EXPECT_EQ(host->snacks.back(), LoginViewModel::kOtherAccountSnack);
}

TEST_F(LoginTest, FinishModeFailuresAndFallThrough) {
    LoginViewModel::Options options;
    options.finishMode = true;
    open(options);
    type("VX-1");
    // A failure that comes as an answer is shown with its own kind, here `used`. A thrown one, as
    // in the next step, turns into `network`.
    auth->completions = {completion(SessionCompletionOutcome::failed, LoginResult::failed(LoginErrorKind::used))};
    submit();
    EXPECT_FALSE(login->busy());
    EXPECT_EQ(login->lastResult()->errorKind, LoginErrorKind::used);

    auth->completionThrows = true;
    type("VX-2");
    submit();
    EXPECT_FALSE(login->busy());
    EXPECT_EQ(login->lastResult()->errorKind, LoginErrorKind::network);

    // A device without an account: an ordinary sign-in with the same code.
    auth->completionThrows = false;
    // `notSignedIn` means there is no session to finish, so the flow goes on to the ordinary login
    // with the code already typed and closes as that one does.
    auth->completions = {completion(SessionCompletionOutcome::notSignedIn)};
    auth->logins = {LoginResult::succeeded("700100200")};
    type("VX-3");
    submit();
    EXPECT_EQ(auth->calls.back(), "login VX-3");
    EXPECT_EQ(host->routes, std::vector<std::string>{"close true"});
}

TEST_F(LoginTest, LeavingWhileTheSwitchQuestionIsOpenDropsTheRedeemedSession) {
    LoginViewModel::Options options;
    options.finishMode = true;
    open(options);
    type("VX-2");
    auth->completions = {completion(SessionCompletionOutcome::otherAccount, std::nullopt, "700100300", "redeemed-1")};
    // No answer is scripted, so the question stays in `host->open` and the flow waits with the
    // redeemed session in hand.
    submit();
    ASSERT_EQ(host->open.size(), 1u);
    login.reset();
    // Even a yes must not switch the account once the screen is gone. The redeemed session is
    // dropped and no route is taken.
    host->open[0].answer(true);
    VirtualClock::drainEvents();
    EXPECT_EQ(auth->calls.back(), "discard redeemed-1");
    EXPECT_TRUE(host->routes.empty());
}

// Surrounding whitespace is trimmed and a login link is reduced to its code. Text with a space
// inside, empty text, an empty clipboard and anything over 128 characters are refused.
TEST_F(LoginTest, PasteAcceptsOnlyOneCode) {
    struct Case {
        std::optional<std::string> clipboard;
        const char* field;  // "" when refused
    };
    // Named strings and not temporaries, because the table keeps a `const char*` into `long128`.
    // The pair sits on both sides of the limit: 128 characters pass, 129 do not.
    const std::string long128(128, 'a');
    const std::string long129(129, 'a');
    const Case cases[] = {
        {"VX-ABC123", "VX-ABC123"},
        {"  VX-ABC123\n", "VX-ABC123"},
        {"veltrix://login?code=VX-LINK1", "VX-LINK1"},
        {long128, long128.c_str()},
        {long129, ""},
        {"two words", ""},
        {"", ""},
        {std::nullopt, ""},
    };
    open();
    for (const Case& c : cases) {
        // A marker that shows a refused paste leaves the field as it was instead of emptying it.
        type("before");
        host->snacks.clear();
        host->clipboard = c.clipboard;
        login->paste();
        VirtualClock::drainEvents();
        const bool accepted = std::string(c.field) != "";
        EXPECT_EQ(text(login->code()), accepted ? c.field : "before") << c.clipboard.value_or("<none>");
        // A snack appears exactly when the paste is refused, so an accepted one has to stay
        // silent.
        EXPECT_EQ(host->snacks.empty(), accepted) << c.clipboard.value_or("<none>");
    }
}

TEST_F(LoginTest, LinkButtonsAndTheirFailures) {
    open();
    // Only the web address can be opened, so the app link is tried first, fails, and the second
    // attempt succeeds without a snack.
    host->openableLinks = {"https://web/bot"};
    login->openBotForCode();
    VirtualClock::drainEvents();
    EXPECT_EQ(host->links, (std::vector<std::string>{"tg://bot", "https://web/bot"}));
    EXPECT_TRUE(host->snacks.empty());

    // Now nothing opens. The bot button tries both its links but reports one failure, and the site
    // button adds its own, which makes two snacks.
    host->openableLinks.clear();
    login->openBotForCode();
    login->openSiteForCode();
    VirtualClock::drainEvents();
    EXPECT_EQ(host->snacks, (std::vector<std::string>{LoginViewModel::kBotFailed,
                                                      "Не удалось открыть сайт. Откройте veltrix.localhost в браузере "
                                                      "и вернитесь с кодом."}));
    // An exception while opening a link is treated like a refusal: it adds the third snack and the
    // buttons come back.
    host->linkThrows = true;
    login->openSiteForCode();
    VirtualClock::drainEvents();
    EXPECT_EQ(host->snacks.size(), 3u);
    EXPECT_TRUE(login->linkButtonsEnabled());
}

TEST_F(LoginTest, ALoginLinkOnlyFillsTheCodeIn) {
    LoginViewModel::Options options;
    options.initialCode = " VX-LINK ";
    open(options);
    EXPECT_EQ(text(login->code()), "VX-LINK");
    EXPECT_TRUE(login->submitEnabled());
    EXPECT_TRUE(auth->calls.empty());  // signed out: still waits for the press
    EXPECT_FALSE(login->linkWarningVisible());

    // The same link with an account on the device: the warning takes the place of the signed-in
    // line, as using the code could replace that account.
    settings.signIn("700100100");
    open(options);
    EXPECT_TRUE(auth->calls.empty());
    EXPECT_TRUE(login->linkWarningVisible());
    EXPECT_FALSE(login->signedInLineVisible());
    auth->logins = {LoginResult::succeeded("700100200")};
    submit();
    // The list holds a single call although the screen was opened twice with the code, so it was
    // the press that signed in.
    EXPECT_EQ(auth->calls, std::vector<std::string>{"login VX-LINK"});

    // "На главную" keeps the account and drops the link.
    open(options);
    login->goHome();
    EXPECT_EQ(effects.back(), "clear link");
    EXPECT_EQ(host->routes.back(), "popToFirst");
}

}  // namespace
}  // namespace vx
