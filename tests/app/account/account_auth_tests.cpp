// Sign-in against the demo backend: codes, promo codes, ids, sessions.
#include <gtest/gtest.h>

#include "app/account/account_left_not_cleared.h"
#include "app/account/login_result.h"
#include "app/account/sign_in_not_stored.h"
#include "app/foundation/async/outcome.h"
#include "app/settings/settings_table.h"
#include "tests/support/account_world.h"
#include "veltrix/endpoints.h"

namespace vx {
namespace {

using test::AccountWorld;

// One row of the table below: the text typed and all that is expected afterwards. The account is
// compared with the result and with the stored id, and its mere presence decides whether the
// account must count as verified. An account together with sessionStored false is a sign-in by id
// alone: linked, but without a token.
struct LoginCase {
    const char* code;
    LoginOutcome outcome;
    std::optional<LoginErrorKind> kind;
    std::optional<std::string> account;
    bool sessionStored;
    std::optional<std::string> message;
};

TEST(AccountAuthLogin, EachCodeGivesItsOutcome) {
    const std::vector<LoginCase> cases = {
        {"111111", LoginOutcome::success, {}, "700100200", true, {}},
        {" 121212 ", LoginOutcome::success, {}, "700100206", true, {}},
        {"333333", LoginOutcome::invalidCode, LoginErrorKind::expired, {}, false, {}},
        {"444444", LoginOutcome::invalidCode, LoginErrorKind::used, {}, false, {}},
        {"888888", LoginOutcome::networkError, LoginErrorKind::rateLimited, {}, false, {}},
        {"   ", LoginOutcome::invalidCode, LoginErrorKind::invalid, {}, false, {}},
        // Digits that are no code are an account id, probed.
        {"700100201", LoginOutcome::success, {}, "700100201", false, {}},
        {"700100204", LoginOutcome::invalidCode, LoginErrorKind::needsFreshCode, {}, false, {}},
        {"700100205", LoginOutcome::invalidCode, LoginErrorKind::invalid, {}, false, {}},
        {"700100299", LoginOutcome::invalidCode, LoginErrorKind::invalid, {}, false, {}},
        {"123456789012345678901", LoginOutcome::invalidCode, LoginErrorKind::invalid, {}, false, {}},
        {"PROMO-GIFT", LoginOutcome::success, {}, "700100201", true, "Подарок активирован: 7 дней Full VPN"},
        {"PROMO-AGAIN", LoginOutcome::success, {}, "700100206", true, {}},
        {"PROMO-NOSESSION", LoginOutcome::success, {}, "700100201", false, {}},
        {"PROMO-BAD", LoginOutcome::invalidCode, LoginErrorKind::invalid, {}, false, {}},
    };
    // Each row gets a world of its own, so a stored account, a token or a request count from one
    // code can't influence the next; the check that a session was established 0 or 1 times depends
    // on that.
    for (const LoginCase& c : cases) {
        AccountWorld world;
        const LoginResult result = syncWait(world.auth.loginWithCode(world.storage, c.code));
        EXPECT_EQ(result.outcome, c.outcome) << c.code;
        EXPECT_EQ(result.errorKind, c.kind) << c.code;
        EXPECT_EQ(result.accountId, c.account) << c.code;
        EXPECT_EQ(result.message, c.message) << c.code;
        EXPECT_EQ(world.storage->account().chatId(), c.account) << c.code;
        // The token is looked up in two places, the stored account and the bearer, and both must
        // agree with the row.
        EXPECT_EQ(world.storage->account().sessionToken().has_value(), c.sessionStored) << c.code;
        EXPECT_EQ(world.backend.bearer->token().has_value(), c.sessionStored) << c.code;
        // Verified follows the account, not the session: 700100201 ends with no token and
        // established at 0, yet verified is true.
        EXPECT_EQ(world.storage->account().verified(), c.account.has_value()) << c.code;
        EXPECT_EQ(world.established, c.sessionStored ? 1 : 0) << c.code;
        EXPECT_TRUE(world.backend.main.unexpectedRequests().empty()) << c.code;
    }
}

TEST(AccountAuthLogin, RequestsFollowTheCode) {
    AccountWorld blank;
    // Blanks alone are refused without asking the server, so the request list stays empty.
    syncWait(blank.auth.loginWithCode(blank.storage, "  "));
    EXPECT_TRUE(blank.backend.main.requests().empty());

    // An id longer than the configuration API takes is never probed.
    AccountWorld tooLong;
    // 21 digits still go to the redeem call once; the total of 1 shows that no id probe follows
    // the refusal.
    syncWait(tooLong.auth.loginWithCode(tooLong.storage, "123456789012345678901"));
    EXPECT_EQ(tooLong.requestsTo("/api/auth/redeem"), 1u);
    EXPECT_EQ(tooLong.backend.main.requests().size(), 1u);

    // Digits never go to the promo call; other codes go there without the session.
    AccountWorld digits;
    syncWait(digits.auth.loginWithCode(digits.storage, "700100201"));
    EXPECT_EQ(digits.requestsTo("/api/promo/device-redeem"), 0u);
    AccountWorld promo;
    // Signing in first puts a session in place. Without one, the missing Authorization header on
    // the promo request would prove nothing.
    syncWait(promo.auth.loginWithCode(promo.storage, "111111"));
    syncWait(promo.auth.loginWithCode(promo.storage, "PROMO-GIFT"));
    for (const auto& r : promo.backend.main.requests()) {
        // The list also holds the requests of the first sign-in, which are not subject to these
        // header rules.
        if (r.path != "/api/promo/device-redeem") continue;
        EXPECT_FALSE(r.hasHeader("Authorization"));
        EXPECT_EQ(r.header("X-App-Token"), PromoLogin::defaultAppToken());
        EXPECT_NE(r.header("User-Agent").find("promo"), std::string::npos);
    }
}

TEST(AccountAuthLogin, NetworkFailuresAreNetworkResults) {
    AccountWorld world;
    // The redeem call must refuse the digits as a code first, because only then does the sign-in
    // go on to probe them as an id.
    world.backend.main.expect("POST", "/api/auth/redeem",
                              {400, R"({"ok":false,"error":"invalid"})", "application/json", {}});
    // A 500 from the probe says nothing about the id, so the expected result is a network failure,
    // not an invalid code, and no id may be stored.
    world.backend.main.expect("GET", "/api/user/700100207", {500, "{}", "application/json", {}});
    const LoginResult probeDown = syncWait(world.auth.loginWithCode(world.storage, "700100207"));
    EXPECT_EQ(probeDown, LoginResult::failed(LoginErrorKind::network));
    EXPECT_EQ(probeDown.outcome, LoginOutcome::networkError);
    EXPECT_FALSE(world.storage->account().chatId());

    // With the server stopped the redeem call itself fails, which covers the other place where the
    // network can break a sign-in.
    world.backend.main.stop();
    EXPECT_EQ(syncWait(world.auth.loginWithCode(world.storage, "111111")).errorKind, LoginErrorKind::network);
}

TEST(AccountAuthLogin, AnotherAccountIsLeftBeforeTheNewOneIsStored) {
    AccountWorld world;
    ASSERT_EQ(syncWait(world.auth.loginWithCode(world.storage, "111111")).outcome, LoginOutcome::success);
    // Copied out now, because the second sign-in replaces the stored token and the two are
    // compared afterwards.
    const std::string oldToken = *world.storage->account().sessionToken();

    std::optional<std::string> idDuringChange;
    int changes = 0;
    // The hook runs between leaving the old account and storing the new one. It captures the
    // locals by reference, which holds because syncWait finishes each sign-in before they go out
    // of scope.
    auto before = [&]() -> QCoro::Task<> {
        ++changes;
        // Already left (its session is ended), not yet cleared.
        idDuringChange = world.storage->store().getString(storage_keys::kChatId);
        // The raw store still holds the old id at this point, while the account record already
        // reads as signed out.
        EXPECT_FALSE(world.storage->account().chatId());
        co_return;
    };
    // Code 222222 belongs to 700100201 and the stored account is 700100200, so this is a change of
    // account and the hook has to run.
    ASSERT_EQ(syncWait(world.auth.loginWithCode(world.storage, "222222", before)).accountId, "700100201");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(idDuringChange, "700100200");
    EXPECT_EQ(world.requestsTo("/api/auth/logout"), 1u);
    EXPECT_NE(world.storage->account().sessionToken(), oldToken);
    EXPECT_EQ(world.storage->account().chatId(), "700100201");

    // The same account again: its old session is revoked once the new one is stored, the
    // account is not cleared.
    syncWait(world.auth.loginWithCode(world.storage, "222222", before));
    // Still 1 from the change above: signing in again to the same account doesn't run the hook.
    EXPECT_EQ(changes, 1);
    // The old session's revoke may still be under way when the sign-in returns, so the test waits
    // for the second logout request instead of counting at once. The first one came from the
    // change of account.
    EXPECT_TRUE(test::pumpUntil([&] { return world.requestsTo("/api/auth/logout") == 2; }));
    EXPECT_TRUE(world.storage->account().sessionToken());
}

TEST(AccountAuthLogin, AnIdOnlySignInOfTheSameAccountDropsTheRevokedToken) {
    AccountWorld world;
    // Starts with a full session, so that there is a token for the sign-in by id to drop.
    syncWait(world.auth.loginWithCode(world.storage, "222222"));
    ASSERT_TRUE(world.storage->account().sessionToken());

    // A sign-in by id brings no token of its own. The old one is revoked, and keeping it in
    // storage or in the bearer would leave the app sending a session the server has ended.
    const LoginResult byId = syncWait(world.auth.loginWithCode(world.storage, "700100201"));
    EXPECT_EQ(byId.accountId, "700100201");
    EXPECT_TRUE(test::pumpUntil([&] { return world.requestsTo("/api/auth/logout") == 1; }));
    EXPECT_FALSE(world.storage->account().sessionToken());
    EXPECT_FALSE(world.backend.bearer->token());
    // Losing the token doesn't undo the verification: the id itself was probed just now.
    EXPECT_TRUE(world.storage->account().verified());

    // Linked by id alone: whatever needs a session is refused.
    EXPECT_EQ(syncWait(world.api->fetchFullVpnLocations()).status, 401);
    // An empty body passes; one that has text must not contain the locations.
    EXPECT_TRUE(syncWait(world.api->fetchFullVpnLocations()).body.empty() ||
                !syncWait(world.api->fetchFullVpnLocations()).body.contains("locations"));
}

TEST(AccountAuthLogin, AFailedWriteStoresNothingOfTheSignIn) {
    AccountWorld world;
    // The install id is stored while writes still work. Otherwise its own write would fail first,
    // before the code is tried, and the sign-in would end with SettingsWriteFailed as in the next
    // test.
    syncWait(world.storage->device().ensureInstallId());
    world.settings->failWrites = true;
    EXPECT_THROW(syncWait(world.auth.loginWithCode(world.storage, "111111")), SignInNotStored)
        << "the backend accepted the code; only storing it failed";
    // The id, the token and the verified mark stand or fall together: one failed write must leave
    // none of them readable.
    EXPECT_FALSE(world.storage->account().chatId());
    EXPECT_FALSE(world.storage->account().sessionToken());
    EXPECT_FALSE(world.storage->account().verified());
}

TEST(AccountAuthLogin, AWriteThatFailsBeforeTheCodeIsTriedSpendsNothing) {
    AccountWorld world;
    world.settings->failWrites = true;  // not even the install id can be stored
    // Three endings are told apart: going on is wrong, SignInNotStored is wrong because it says
    // the backend took the code, and a plain SettingsWriteFailed is the expected one.
    try {
        syncWait(world.auth.loginWithCode(world.storage, "111111"));
        ADD_FAILURE() << "the sign-in went on";
    } catch (const SignInNotStored&) {
        ADD_FAILURE() << "told as accepted before the code was tried";
    } catch (const SettingsWriteFailed& failed) {
        EXPECT_NE(std::string(failed.what()).find("the settings could not be written"), std::string::npos);
    }
    // No redeem request was sent, so the code is still unspent and can be entered again.
    EXPECT_EQ(world.requestsTo("/api/auth/redeem"), 0u);
}

TEST(AccountAuthSession, EveryAccountChangeAdvancesTheGeneration) {
    AccountWorld world;
    std::int64_t last = world.backend.bearer->generation();
    // Compares the generation with the one seen at the previous call and then remembers it, so
    // each check covers just the step before it. A step may advance the generation by more than
    // one, but it must not leave it unchanged.
    auto advanced = [&] {
        const std::int64_t now = world.backend.bearer->generation();
        const bool moved = now > last;
        last = now;
        return moved;
    };
    syncWait(world.auth.loginWithCode(world.storage, "111111"));
    EXPECT_TRUE(advanced()) << "sign-in";
    syncWait(world.auth.loginWithCode(world.storage, "222222"));
    EXPECT_TRUE(advanced()) << "another account";
    // The account stays 700100201, but its token goes away, and that too has to count as a change.
    syncWait(world.auth.loginWithCode(world.storage, "700100201"));
    EXPECT_TRUE(advanced()) << "the same account by id";
    syncWait(world.auth.logout(world.storage));
    EXPECT_TRUE(advanced()) << "logout";
}

TEST(AccountAuthSession, LogoutClearsLocallyWhateverTheServerSays) {
    AccountWorld signedIn;
    syncWait(signedIn.auth.loginWithCode(signedIn.storage, "111111"));
    syncWait(signedIn.auth.logout(signedIn.storage));
    EXPECT_EQ(signedIn.requestsTo("/api/auth/logout"), 1u);
    EXPECT_FALSE(signedIn.storage->account().chatId());
    EXPECT_FALSE(signedIn.storage->account().sessionToken());
    EXPECT_FALSE(signedIn.backend.bearer->token());

    AccountWorld byId;
    syncWait(byId.auth.loginWithCode(byId.storage, "700100201"));
    // Taken after the sign-in, so that the probe isn't counted against the logout.
    const std::size_t before = byId.backend.main.requests().size();
    syncWait(byId.auth.logout(byId.storage));
    // An account linked by id has no session to end, so logout sends nothing and only clears what
    // is stored.
    EXPECT_EQ(byId.backend.main.requests().size(), before);
    EXPECT_FALSE(byId.storage->account().chatId());

    AccountWorld down;
    syncWait(down.auth.loginWithCode(down.storage, "111111"));
    down.backend.main.stop();
    // The revoke answers false when the server can't be reached. The logout after it must still
    // finish without throwing and clear the account.
    EXPECT_FALSE(syncWait(down.auth.revokeRemoteSession(down.storage)));
    syncWait(down.auth.logout(down.storage));
    EXPECT_FALSE(down.storage->account().chatId());
}

TEST(AccountAuthSession, RevokeAnswersWhetherTheServerConfirmed) {
    AccountWorld world;
    // With no session there is nothing to end, which counts as confirmed and costs no request.
    EXPECT_TRUE(syncWait(world.auth.revokeRemoteSession(world.storage)));
    EXPECT_TRUE(world.backend.main.requests().empty());
    syncWait(world.auth.loginWithCode(world.storage, "111111"));
    EXPECT_TRUE(syncWait(world.auth.revokeRemoteSession(world.storage)));
    // The first revoke ended the session on the server but left the token here. A second one
    // therefore still has something to send, and the server no longer confirms it; had the token
    // been cleared, the answer would be true as in the signed-out case above.
    EXPECT_FALSE(syncWait(world.auth.revokeRemoteSession(world.storage)));
}

TEST(AccountAuthSession, CompletingASessionKeepsOrHandsBackTheAccount) {
    AccountWorld world;
    // Completing a session needs an account to complete, so a good code alone gives notSignedIn.
    EXPECT_EQ(syncWait(world.auth.completeSessionWithCode(world.storage, "222222")).outcome,
              SessionCompletionOutcome::notSignedIn);
    syncWait(world.auth.loginWithCode(world.storage, "222222"));
    const std::string oldToken = *world.storage->account().sessionToken();

    // The code belongs to the account already stored, so its new token replaces the old one in
    // storage and in the bearer, and the old session is then revoked.
    const SessionCompletion same = syncWait(world.auth.completeSessionWithCode(world.storage, "222222"));
    EXPECT_EQ(same.outcome, SessionCompletionOutcome::completed);
    EXPECT_NE(world.storage->account().sessionToken(), oldToken);
    EXPECT_EQ(world.backend.bearer->token(), world.storage->account().sessionToken());
    EXPECT_TRUE(test::pumpUntil([&] { return world.requestsTo("/api/auth/logout") == 1; }));

    const std::string kept = *world.storage->account().sessionToken();
    // This code belongs to 700100200 while 700100201 is stored. The redeemed id and token are
    // handed to the caller and nothing stored changes, so the caller decides whether to switch.
    const SessionCompletion other = syncWait(world.auth.completeSessionWithCode(world.storage, "111111"));
    EXPECT_EQ(other.outcome, SessionCompletionOutcome::otherAccount);
    EXPECT_EQ(other.accountId, "700100200");
    EXPECT_TRUE(other.sessionToken);
    EXPECT_EQ(world.storage->account().sessionToken(), kept);
    EXPECT_EQ(world.storage->account().chatId(), "700100201");

    // A caller that doesn't switch has to end the handed-back session itself, since no stored
    // account refers to it. True means that the server confirmed the end.
    EXPECT_TRUE(syncWait(world.auth.discardRedeemedSession(*other.sessionToken)));

    const SessionCompletion expired = syncWait(world.auth.completeSessionWithCode(world.storage, "333333"));
    EXPECT_EQ(expired.outcome, SessionCompletionOutcome::failed);
    // A refused code carries its reason along in the failure, as a plain sign-in would.
    EXPECT_EQ(expired.failure->errorKind, LoginErrorKind::expired);
}

TEST(AccountAuthSession, SwitchingStoresTheRedeemedAccount) {
    AccountWorld world;
    syncWait(world.auth.loginWithCode(world.storage, "222222"));
    const SessionCompletion other = syncWait(world.auth.completeSessionWithCode(world.storage, "111111"));
    int changes = 0;
    // The switch takes the id and token from the completion, so the code isn't redeemed a second
    // time. The hook runs once here, as it does for a sign-in to another account.
    syncWait(world.auth.switchToRedeemedAccount(
        world.storage, *other.accountId,
        [&]() -> QCoro::Task<> {
            ++changes;
            co_return;
        },
        *other.sessionToken));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(world.storage->account().chatId(), "700100200");
    EXPECT_EQ(world.storage->account().sessionToken(), other.sessionToken);
    EXPECT_EQ(world.backend.bearer->token(), other.sessionToken);
    // A 200 shows that the token handed over is a live session on the server and not merely
    // stored.
    EXPECT_EQ(syncWait(world.api->fetchFullVpnLocations()).status, 200);
}

// What a later start sees of `world`'s settings: the same entries, a folder writable again, and
// the start's purge done.
std::shared_ptr<UserStorage> laterStart(const AccountWorld& world) {
    // A fresh backend gets a copy of the entries but none of the write failures set on the world,
    // and later changes to it don't reach the world's own settings.
    auto backend = std::make_shared<test::MemorySettingsBackend>();
    backend->entries = world.settings->entries;
    auto storage = std::make_shared<UserStorage>(syncWait(SettingsStore::open(backend)), world.backend.clock,
                                                 world.backend.bearer);
    // The purge is what clears an account whose leaving was marked but not finished, so it has to
    // run before the caller looks at the storage.
    syncWait(storage->purgeStaleRecords());
    return storage;
}

// The data folder turns read-only once the server has answered the revoke: every way of leaving a
// session ends it there and leaves no account that reads as signed in here; a later start with a
// writable folder clears what was left, and keeps what belongs to the device.
TEST(AccountAuthSession, ALeaveWhoseClearingFailsAfterTheServerReadsSignedOut) {
    // One way of leaving. It takes the world as a parameter because the table is built before any
    // of the worlds exist.
    struct Case {
        const char* name;
        std::function<QCoro::Task<>(AccountWorld*)> leave;
        bool signIn;  // a new sign-in was under way: its failure says the previous one was ended
        // How many logout requests the server must have seen in all: 1 unless the row ends the
        // session twice.
        std::size_t serverEnds = 1;
    };
    const std::vector<Case> cases = {
        {"logout", [](AccountWorld* world) { return world->auth.logout(world->storage); }, false},
        {"revoke, then logout",
         [](AccountWorld* world) -> QCoro::Task<> {
             // The first revoke already makes the folder read-only. The logout that follows sends
             // its own request, hence the 2 in this row, and then fails to clear.
             co_await world->auth.revokeRemoteSession(world->storage);
             co_await world->auth.logout(world->storage);
         },
         false, 2},
        {"another account's code, the VPN off storing its mode",
         [](AccountWorld* world) -> QCoro::Task<> {
             // By the time this hook runs the old session has been ended, so its write of the mode
             // is already refused and the sign-in fails inside the hook, before the new account is
             // stored.
             AccountAuth::BeforeAccountChange vpnOff = [world]() -> QCoro::Task<> {
                 return world->storage->preferences().setLastMode("off");
             };
             co_await world->auth.loginWithCode(world->storage, "222222", std::move(vpnOff));
         },
         true},
        {"a switch to a redeemed account",
         [](AccountWorld* world) -> QCoro::Task<> {
             // Writes are allowed while the other account's code is redeemed, then the same
             // condition is put back, so the refusal falls on the switch and not on the
             // completion.
             world->settings->refuseWritesWhen = {};
             const SessionCompletion other = co_await world->auth.completeSessionWithCode(world->storage, "222222");
             world->settings->refuseWritesWhen = [world] { return world->requestsTo("/api/auth/logout") > 0; };
             // Empty text stands in if the completion gave no account, so a failure there shows up
             // in the checks below instead of reading an empty optional.
             co_await world->auth.switchToRedeemedAccount(world->storage, other.accountId.value_or(""), {},
                                                          other.sessionToken.value_or(""));
         },
         true},
    };
    for (const Case& c : cases) {
        AccountWorld world;
        ASSERT_EQ(syncWait(world.auth.loginWithCode(world.storage, "111111")).outcome, LoginOutcome::success);
        // The token and the install id are noted before the leave: one to ask the server about
        // later, the other to show that the device's own data survives.
        const std::string token = *world.storage->account().sessionToken();
        const std::string installId = *world.storage->device().installId();
        // The condition is false until the first logout request arrives. The mark that the account
        // is being left can therefore still be stored, while the clearing after the server's
        // answer can't.
        world.settings->refuseWritesWhen = [&world] { return world.requestsTo("/api/auth/logout") > 0; };

        // Which exception arrives depends on the row: a sign-in under way reports SignInNotStored
        // and says the previous account was left, a plain leave reports AccountLeftNotCleared.
        // Neither kind may pass silently.
        try {
            syncWait(c.leave(&world));
            ADD_FAILURE() << c.name << ": nothing failed";
        } catch (const SignInNotStored& failed) {
            EXPECT_TRUE(c.signIn) << c.name;
            EXPECT_TRUE(failed.previousLeft()) << c.name;
        } catch (const AccountLeftNotCleared&) {
            EXPECT_FALSE(c.signIn) << c.name;
        }
        EXPECT_EQ(world.requestsTo("/api/auth/logout"), c.serverEnds) << c.name;
        // Puts the old token back into the client to ask the server about it directly; the 401
        // then shows that the session is over there, not just forgotten here.
        world.api->setSession(token);
        EXPECT_EQ(syncWait(world.api->fetchFullVpnLocations()).status, 401) << c.name << ": the server still takes it";
        const AccountRecord account = world.storage->account();
        EXPECT_FALSE(account.chatId()) << c.name;
        EXPECT_FALSE(account.sessionToken()) << c.name;
        EXPECT_FALSE(account.verified()) << c.name;
        EXPECT_FALSE(syncWait(world.auth.revalidateStored(world.storage))) << c.name;
        // Read from the raw store, past the account record. The old id is still there, so the
        // signed-out answers above come from the leaving mark and not from a clearing that worked.
        EXPECT_EQ(world.storage->store().getString(storage_keys::kChatId), "700100200")
            << c.name << ": the clearing was stored after all";

        // The next start sees the leftover entries with a writable folder: the id and token must
        // be gone and the mark lifted, while the install id remains.
        const std::shared_ptr<UserStorage> later = laterStart(world);
        EXPECT_FALSE(later->account().leaving()) << c.name;
        for (const std::string_view key : {storage_keys::kChatId, storage_keys::kSessionToken}) {
            EXPECT_FALSE(later->store().containsKey(key)) << c.name << ": " << key;
        }
        EXPECT_EQ(later->device().installId(), installId) << c.name;
    }
}

// A folder read-only from the start: not even the mark that the account is being left can be
// stored, so nothing is sent and the account stays signed in with a session the server takes.
TEST(AccountAuthSession, ALeaveThatCannotBeNotedEndsNothing) {
    AccountWorld world;
    syncWait(world.auth.loginWithCode(world.storage, "111111"));
    world.settings->failWrites = true;
    // Fails, and says that nothing was left.
    const auto endsNothing = [](auto task) {
        auto outcome = syncWait(settle(std::move(task)));
        if (!outcome.failed()) return false;
        try {
            std::rethrow_exception(outcome.error());
        } catch (const AccountLeftNotCleared&) {
            return false;
        } catch (const SignInNotStored& failed) {
            return !failed.previousLeft();
        } catch (const SettingsWriteFailed&) {
            return true;
        } catch (...) {
            return false;
        }
    };
    // All four calls run against the same signed-in world, which works only because none of them
    // may change it.
    EXPECT_TRUE(endsNothing(world.auth.logout(world.storage)));
    EXPECT_TRUE(endsNothing(world.auth.revokeRemoteSession(world.storage)));
    EXPECT_TRUE(endsNothing(world.auth.loginWithCode(world.storage, "222222")));
    // The same account's session is ended only after the new one is stored.
    EXPECT_TRUE(endsNothing(world.auth.loginWithCode(world.storage, "111111")));
    // One redeem from the sign-in at the start plus one for each of the two failed sign-ins makes
    // 3. Those codes did reach the server, but no session was ended for them.
    EXPECT_EQ(world.requestsTo("/api/auth/redeem"), 3u);
    EXPECT_EQ(world.requestsTo("/api/auth/logout"), 0u);
    EXPECT_EQ(world.storage->account().chatId(), "700100200");
    // The client still holds the first session and the server still takes it, so a failed leave
    // costs the user nothing.
    EXPECT_EQ(syncWait(world.api->fetchFullVpnLocations()).status, 200);
}

// The stored state before the call, then the answer, the verified flag afterwards and the number
// of requests it may take. Only an unverified id without a token needs a request.
struct RevalidateCase {
    const char* name;
    std::optional<std::string> chatId;
    std::optional<std::string> token;
    bool verified;
    bool answer;
    bool verifiedAfter;
    std::size_t requests;
};

TEST(AccountAuthSession, RevalidateStoredFollowsWhatIsStored) {
    const std::vector<RevalidateCase> cases = {
        {"no id", std::nullopt, std::nullopt, false, false, false, 0},
        {"an id that is no id", "12a", "tok", true, false, true, 0},
        {"a stored token", "700100200", "tok-1", false, true, false, 0},
        {"verified without token", "700100201", std::nullopt, true, true, true, 0},
        {"unverified, probe passes", "700100201", std::nullopt, false, true, true, 1},
        {"unverified, fresh code needed", "700100204", std::nullopt, false, false, false, 1},
        {"unverified, unknown", "700100299", std::nullopt, false, false, false, 1},
    };
    for (const RevalidateCase& c : cases) {
        AccountWorld world;
        // Writes just what the row names, so an absent id or token is really missing from the
        // store and not an empty text.
        if (c.chatId) syncWait(world.storage->account().setChatId(*c.chatId));
        if (c.token) syncWait(world.storage->account().setSessionToken(*c.token));
        if (c.verified) syncWait(world.storage->account().markVerified());
        EXPECT_EQ(syncWait(world.auth.revalidateStored(world.storage)), c.answer) << c.name;
        EXPECT_EQ(world.storage->account().verified(), c.verifiedAfter) << c.name;
        EXPECT_EQ(world.backend.main.requests().size(), c.requests) << c.name;
        // Only for rows that are accepted: the row with the id 12a has a token too, but its answer
        // is false.
        if (c.token && c.answer) EXPECT_EQ(world.backend.bearer->token(), c.token) << c.name;
    }

    AccountWorld down;
    syncWait(down.storage->account().setChatId("700100201"));
    down.backend.main.stop();
    // An unreachable server is no refusal, so the stored account is kept. It isn't marked verified
    // either, because no probe has passed.
    EXPECT_TRUE(syncWait(down.auth.revalidateStored(down.storage)));
    EXPECT_FALSE(down.storage->account().verified());
}

TEST(LoginErrorMessage, NamesTheSiteAndTheKind) {
    EXPECT_EQ(loginErrorMessage(LoginResult::succeeded("1")), std::nullopt);
    EXPECT_EQ(loginErrorMessage(LoginResult::failed(LoginErrorKind::invalid)), "Код не подошёл.");
    EXPECT_EQ(loginErrorMessage(LoginResult::failed(LoginErrorKind::network)),
              "Не удалось проверить код. Проверь интернет и попробуй снова.");
    // A network outcome without an error kind gets the same text as the network kind, so the
    // message doesn't depend on the kind being set.
    EXPECT_EQ(loginErrorMessage(LoginResult{LoginOutcome::networkError, {}, {}, std::nullopt}),
              "Не удалось проверить код. Проверь интернет и попробуй снова.");
    // Only the part that matters is looked for, here the site's host, so the wording around it may
    // change.
    EXPECT_NE(loginErrorMessage(LoginResult::failed(LoginErrorKind::expired))->find(VX_WEB_SITE_HOST),
              std::string::npos);
    EXPECT_NE(loginErrorMessage(LoginResult::failed(LoginErrorKind::needsFreshCode))->find("платить заново не нужно"),
              std::string::npos);
}

TEST(PromoLoginBody, ReadsOnlyAcceptedAnswers) {
    // A body as received, or none at all, and the result it must give for the code CODE.
    struct Case {
        std::optional<std::string> body;
        PromoLoginResult result;
    };
    // An accepted status needs a usable account, as text or as a number: 42 becomes "42". Tags and
    // outer blanks are taken off the message, and an empty session counts as none. Everything else
    // falls back to the code itself in the account's place, with no message and no session.
    const std::vector<Case> cases = {
        {R"({"status":"stronger_access","account":"42","session":"","message":" <p>Hi</p> "})", {"42", "Hi", {}}},
        {R"({"status":"redeemed","account":42,"session":"s"})", {"42", {}, "s"}},
        {R"({"status":"other","account":"42","session":"s"})", {"CODE", {}, {}}},
        {R"({"status":"redeemed","account":""})", {"CODE", {}, {}}},
        {R"([1,2])", {"CODE", {}, {}}},
        {"not json", {"CODE", {}, {}}},
        {std::nullopt, {"CODE", {}, {}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PromoLogin::resultFromBody("CODE", c.body), c.result) << c.body.value_or("none");
    // Text that is nothing but tags and blanks gives no message rather than an empty one.
    EXPECT_EQ(PromoLogin::plain("<b></b> <i> </i>"), std::nullopt);
    // A lone less-than sign opens no tag and must survive the stripping.
    EXPECT_EQ(PromoLogin::plain("a < b"), "a < b");
}

}  // namespace
}  // namespace vx
