// Versions, the update verdict and the checker's polls.
#include <deque>

#include <gtest/gtest.h>

#include "app/account/app_version.h"
#include "app/account/update_checker.h"
#include "app/foundation/async/completion_gate.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/json/json.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/foundation/version/app_version.h"
#include "tests/support/account_world.h"

namespace vx {
namespace {

TEST(AppVersionParse, AcceptsOnlyPlainVersions) {
    const std::vector<std::pair<const char*, std::optional<std::vector<std::uint64_t>>>> cases = {
        {"1.2.3", std::vector<std::uint64_t>{1, 2, 3}},
        {" 0.4.14 ", std::vector<std::uint64_t>{0, 4, 14}},
        {"0.4.15.1", std::vector<std::uint64_t>{0, 4, 15}},
        {"1.2", std::nullopt},
        {"1.2.x", std::nullopt},
        {"0.4.14-preview41", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"1.2.3+7", std::nullopt},
        {"1.2.3.4-rc.1", std::nullopt},
        {"-1.2.3", std::nullopt},
        {"", std::nullopt},
        {"99999999999999999999999.0.0", std::nullopt},
    };
    for (const auto& [text, numbers] : cases) {
        const std::optional<VersionNumber> v = AppVersion::parse(text);
        ASSERT_EQ(v.has_value(), numbers.has_value()) << text;
        if (v) EXPECT_EQ((std::vector<std::uint64_t>{v->major, v->minor, v->patch}), *numbers) << text;
    }
}

TEST(AppVersionCompare, OrdersPlainVersionsByNumberAndCallsAnythingElseEqual) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const std::vector<Case> cases = {
        {"0.4.14", "0.4.15", -1},
        {"0.4.14", "0.4.13", 1},
        {"0.10.0", "0.9.9", 1},
        {"1.0.0", "1.0.0", 0},
        {"0.4.14", "0.4.15.1", -1},
        {"0.4.15.1", "0.4.15.9", 0},
        {"0.4.14-preview41", "0.4.14", 0},
        {"0.4.14-preview41", "9.0.0", 0},
        {"0.4.14-preview9", "0.4.14-preview41", 0},
        {"1.0.0+a", "2.0.0", 0},
        {"1.0.0", "junk", 0},
        {"1.2", "1.2.0", 0},
    };
    for (const Case& c : cases) {
        const int result = AppVersion::compare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since only its sign is compared.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, so neither side may be treated differently
        // when it does not parse.
        const int reverse = AppVersion::compare(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(UpdateVerdict, ASuffixedVersionIsNeverOfferedOrForcedIntoAnUpdate) {
    // This build's own version carries a suffix.
    ASSERT_EQ(std::string(kAppVersion), "0.4.14-preview41");
    const std::vector<Json> records = {
        {{"latest", "0.4.15"}},
        {{"latest", "0.4.14"}},
        {{"latest", "0.4.14-preview50"}, {"min_required", "0.4.14-preview42"}},
        {{"latest", "0.5.0"}, {"min_required", "0.5.0"}},
        {{"latest", "9.9.9"}, {"min_required", "9.0.0"}, {"windows_zip_url", "https://x.test/VXVPN-9.9.9.zip"}},
        {{"min_required", "0.5.0"}},
    };
    for (const Json& record : records) {
        for (const std::string_view current :
             {kAppVersion, std::string_view("1.0.0-rc.1"), std::string_view("1.0.0+7")}) {
            // Each record names a latest or a minimum version, so there is a status to
            // dereference. Even a minimum of 9.0.0 gives ok, because a suffixed current version
            // compares equal to everything.
            EXPECT_EQ(UpdateChecker::statusFor(record, current)->severity, UpdateSeverity::ok)
                << current << " " << record.dump();
        }
    }
    // What the answer said is still recorded.
    const UpdateStatus status = *UpdateChecker::statusFor(records[4]);
    EXPECT_EQ(status.current, kAppVersion);
    EXPECT_EQ(status.latest, "9.9.9");
    EXPECT_EQ(status.minRequired, "9.0.0");
    EXPECT_EQ(status.windowsZipUrl, "https://x.test/VXVPN-9.9.9.zip");
}

// The version is passed in explicitly because the build's own carries a suffix and would turn
// every severity into ok.
TEST(UpdateVerdict, APlainVersionFollowsTheRecord) {
    constexpr std::string_view kPlain = "0.4.14";
    struct Case {
        const char* name;
        Json record;
        // nullopt means that the record gives no verdict at all, which is different from ok.
        std::optional<UpdateSeverity> severity;
    };
    // The minimum is weighed before the latest: 0.5.0 for both is required, not merely available.
    // A minimum that does not parse drops out and the latest decides alone. 0.10.0 is newer than
    // 0.4.14 by number, though compared as text it would sort lower. An unreadable latest such as
    // "soon" still yields a status with ok; only a record with no non-empty version text, or one
    // that is no object, yields none.
    const std::vector<Case> cases = {
        {"current", {{"latest", "0.4.14"}, {"min_required", "0.4.0"}}, UpdateSeverity::ok},
        {"older latest", {{"latest", "0.4.13"}}, UpdateSeverity::ok},
        {"a newer one", {{"latest", "0.4.15"}, {"min_required", "0.4.0"}}, UpdateSeverity::updateAvailable},
        {"numbers, not texts", {{"latest", "0.10.0"}}, UpdateSeverity::updateAvailable},
        {"a newer build of four parts", {{"latest", "0.4.15.1"}}, UpdateSeverity::updateAvailable},
        {"required by four parts",
         {{"latest", "0.5.0.2"}, {"min_required", "0.5.0.1"}},
         UpdateSeverity::updateRequired},
        {"required", {{"latest", "0.5.0"}, {"min_required", "0.5.0"}}, UpdateSeverity::updateRequired},
        {"a suffixed latest", {{"latest", "0.5.0-beta"}}, UpdateSeverity::ok},
        {"a minimum alone", {{"min_required", "0.5.0"}}, UpdateSeverity::updateRequired},
        {"a malformed minimum", {{"latest", "0.4.15"}, {"min_required", "new"}}, UpdateSeverity::updateAvailable},
        {"malformed latest", {{"latest", "soon"}}, UpdateSeverity::ok},
        {"empty", Json::object(), std::nullopt},
        {"empty texts", {{"latest", ""}, {"min_required", ""}}, std::nullopt},
        {"no object", Json::array(), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<UpdateStatus> status = UpdateChecker::statusFor(c.record, kPlain);
        ASSERT_EQ(status.has_value(), c.severity.has_value()) << c.name;
        if (status) {
            EXPECT_EQ(status->severity, *c.severity) << c.name;
            EXPECT_EQ(status->current, kPlain) << c.name;
        }
    }
}

TEST(UpdateVerdict, RecordsTheVersionTextsAsTheAnswerGaveThem) {
    struct Case {
        Json record;
        std::optional<std::string> latest;
        std::optional<std::string> minRequired;
    };
    const std::vector<Case> cases = {
        {{{"latest", "0.4.15"}, {"min_required", ""}}, "0.4.15", ""},
        {{{"latest", "0.4.15"}, {"min_required", nullptr}}, "0.4.15", std::nullopt},
        {{{"latest", "0.4.15"}}, "0.4.15", std::nullopt},
        {{{"latest", "0.4.15.1"}, {"min_required", "0.4.0.7"}}, "0.4.15.1", "0.4.0.7"},
    };
    for (const Case& c : cases) {
        const std::optional<UpdateStatus> status = UpdateChecker::statusFor(c.record, "0.4.14");
        ASSERT_TRUE(status.has_value()) << c.record.dump();
        EXPECT_EQ(status->latest, c.latest) << c.record.dump();
        EXPECT_EQ(status->minRequired, c.minRequired) << c.record.dump();
        EXPECT_EQ(status->severity, UpdateSeverity::updateAvailable) << c.record.dump();
    }
}

// A link that fails the check is left out by itself; the rest of the record, here the other link
// and the changelog, is kept.
TEST(UpdateVerdict, KeepsOnlyHttpsLinks) {
    const Json record{{"latest", "9.9.9"},
                      {"windows_zip_url", "https://downloads.example.test/a.zip"},
                      {"android_apk_url", "http://downloads.example.test/a.apk"},
                      {"changelog", "Новое"}};
    const UpdateStatus status = *UpdateChecker::statusFor(record);
    EXPECT_EQ(status.windowsZipUrl, "https://downloads.example.test/a.zip");
    EXPECT_EQ(status.androidApkUrl, std::nullopt);
    EXPECT_EQ(status.changelog, "Новое");
    // The https scheme alone is not enough: a link without a host, one without the slashes and one
    // with a user name before the host are refused as well.
    for (const char* link : {"http://x.test/a", "file:///etc/passwd", "javascript:alert(1)", "https://", "https:x",
                             "https://user@x.test/a", ""}) {
        EXPECT_FALSE(isOpenableUpdateLink(link)) << link;
    }
    EXPECT_TRUE(isOpenableUpdateLink("https://x.test/VXVPN-0.5.0.zip"));
}

// A gate that is already open, for answers that should arrive without a further step by the test.
std::shared_ptr<CompletionGate> released() {
    auto gate = std::make_shared<CompletionGate>();
    gate->complete();
    return gate;
}

// Answers queued by the test, each completing when the test says so.
struct ScriptedVersions {
    struct Pending {
        // Shared, so the copy kept in started and the one the running poll waits on are the same
        // gate; completing it through started[i] lets that poll go on. It is closed by default.
        std::shared_ptr<CompletionGate> released = std::make_shared<CompletionGate>();
        Json record;
        bool fail = false;
    };
    std::deque<Pending> queue;
    // In the order the polls began, so started[1] is the second poll whatever order the answers
    // arrive in.
    std::vector<Pending> started;
    std::shared_ptr<VirtualClock> clock;

    std::vector<Subscription> cancellations;

    UpdateChecker::Fetch fetch() {
        // Not a coroutine itself: taking the answer from the queue and recording it happen at the
        // call, before anything waits. The waiting is left to the static function, which receives
        // its arguments by value and so depends on nothing captured here.
        return [this](CancellationToken token) -> QCoro::Task<Json> {
            Pending p = queue.front();
            queue.pop_front();
            started.push_back(p);
            // Cancelling opens the gate, since a poll waiting on a closed one would otherwise
            // never wake up to notice it.
            cancellations.push_back(token.onCancel([gate = p.released] { gate->complete(); }));
            return answer(p, token, clock);
        };
    }
    static QCoro::Task<Json> answer(Pending p, CancellationToken token, std::shared_ptr<VirtualClock> clock) {
        co_await p.released->wait();
        // Checked only after the wait, because the gate opens for a cancellation as well as for an
        // answer; without this a cancelled poll would return its record.
        token.throwIfCancelled();
        // A failing answer waits for its gate like any other and only then throws.
        if (p.fail) {
            if (const auto e = std::make_exception_ptr(std::runtime_error("no answer"))) std::rethrow_exception(e);
        }
        co_return p.record;
    }
};

// Runs on virtual time: the first poll belongs to start(), and the later ones come from a timer
// that the test moves forward by hand.
TEST(UpdateCheckerPolls, PollsAtStartAndEverySixHours) {
    auto clock = std::make_shared<VirtualClock>();
    ScriptedVersions versions{{}, {}, clock, {}};
    std::vector<UpdateStatus> published;
    auto checker = std::make_shared<UpdateChecker>(versions.fetch(), clock,
                                                   [&](UpdateStatus s) { published.push_back(std::move(s)); });
    for (const char* latest : {"0.4.15", "0.4.16", "0.4.17"}) {
        versions.queue.push_back({released(), Json{{"latest", latest}}});
    }
    // The fourth answer throws; its empty record is never looked at.
    versions.queue.push_back({released(), Json::object(), true});

    syncWait(*clock, checker->start());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.back().latest, "0.4.15");
    // One second short of six hours nothing may happen; the two seconds after it cross the mark
    // and bring the second poll. From there each further six hours holds exactly one poll, the
    // third at 0.4.17.
    clock->advance(std::chrono::hours(6) - std::chrono::seconds(1));
    EXPECT_EQ(published.size(), 1u);
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(published.size(), 2u);
    clock->advance(std::chrono::hours(6));
    EXPECT_EQ(published.back().latest, "0.4.17");
    // A failed poll leaves the verdict alone.
    clock->advance(std::chrono::hours(6));
    // Still three after four polls: the failure neither publishes anything nor ends in an
    // exception here.
    EXPECT_EQ(published.size(), 3u);
    checker->dispose();
    // The repeating timer must be gone after dispose, or the checker would go on polling.
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

// Three polls start in order, but the third is answered before the second. The late 0.4.16 must be
// dropped, as it would replace the required update to 0.5.0 with a mere offer.
TEST(UpdateCheckerPolls, AnOlderAnswerNeverReplacesANewerOne) {
    auto clock = std::make_shared<VirtualClock>();
    ScriptedVersions versions{{}, {}, clock, {}};
    std::vector<UpdateStatus> published;
    auto checker = std::make_shared<UpdateChecker>(versions.fetch(), clock,
                                                   [&](UpdateStatus s) { published.push_back(std::move(s)); });
    versions.queue.push_back({released(), Json{{"latest", "0.4.15"}}});
    versions.queue.push_back({std::make_shared<CompletionGate>(), Json{{"latest", "0.4.16"}}});
    versions.queue.push_back(
        {std::make_shared<CompletionGate>(), Json{{"latest", "0.5.0"}, {"min_required", "0.5.0"}}});
    syncWait(*clock, checker->start());

    clock->advance(std::chrono::hours(6));  // the second poll waits for its answer
    clock->advance(std::chrono::hours(6));  // the third overlaps it
    // The third poll began while the second was still unanswered, so the schedule does not wait
    // for answers. Also guards the indexing below.
    ASSERT_EQ(versions.started.size(), 3u);
    versions.started[2].released->complete();
    // Moves virtual time between the two releases, so that the newer answer is dealt with before
    // the older one arrives.
    clock->advance(std::chrono::milliseconds(20));
    versions.started[1].released->complete();
    clock->advance(std::chrono::milliseconds(20));
    // Two and not three: 0.4.15 from the start and 0.5.0. The second poll ended without
    // publishing.
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published.back().latest, "0.5.0");
    checker->dispose();
}

TEST(UpdateCheckerPolls, DisposeCancelsThePollInFlight) {
    auto clock = std::make_shared<VirtualClock>();
    ScriptedVersions versions{{}, {}, clock, {}};
    std::vector<UpdateStatus> published;
    auto checker = std::make_shared<UpdateChecker>(versions.fetch(), clock,
                                                   [&](UpdateStatus s) { published.push_back(std::move(s)); });
    versions.queue.push_back({std::make_shared<CompletionGate>(), Json{{"latest", "0.4.16"}}});
    versions.queue.push_back({released(), Json{{"latest", "0.4.17"}}});
    bool startEnded = false;
    // Not syncWait: the first answer's gate is closed, so start() cannot finish yet and waiting
    // for it would block. The callback only notes that it ended, with whatever outcome.
    detail::forwardOutcome(checker->start(), [&](Outcome<void>&&) { startEnded = true; });
    ASSERT_EQ(versions.started.size(), 1u);

    // Cancels the token, which opens the gate through the script's onCancel; the poll then throws
    // at its cancellation check, so start() ends and nothing is published.
    checker->dispose();
    clock->advance(std::chrono::milliseconds(20));
    EXPECT_TRUE(startEnded);
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(clock->pendingTimers(), 0u);

    // Disposed is not dead: a later start polls again.
    syncWait(*clock, checker->start());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.back().latest, "0.4.17");
    checker->dispose();
}

// The stand-in backend's answers reach this build, whose version carries a suffix, as "ok"; what
// they name is still recorded.
TEST(UpdateCheckerPolls, ThisBuildStaysOkWithEveryDemoBackendAnswer) {
    test::AccountWorld world;
    for (const sandbox::DemoClientVersion answer :
         {sandbox::DemoClientVersion::current, sandbox::DemoClientVersion::optionalUpdate,
          sandbox::DemoClientVersion::requiredUpdate}) {
        world.demo.setClientVersion(answer);
        std::optional<UpdateStatus> published;
        // No version is given, so the checker judges by the build's own, and the answers come from
        // the demo backend instead of a script.
        auto checker = std::make_shared<UpdateChecker>(world.api, world.backend.clock,
                                                       [&](UpdateStatus s) { published = std::move(s); });
        syncWait(checker->start());
        ASSERT_TRUE(published);
        EXPECT_EQ(published->severity, UpdateSeverity::ok);
        EXPECT_TRUE(published->latest);
        // All the checkers share the backend's clock, so each one is stopped before the next is
        // made; its next poll would otherwise stay scheduled there.
        checker->dispose();
    }
}

// A run given a plain version of its own sees what each of the stand-in backend's answers means
// for it, as the update banner and the update-required screen show it.
TEST(UpdateCheckerPolls, APlainVersionSeesWhatEachDemoBackendAnswerOffers) {
    const struct {
        sandbox::DemoClientVersion answer;
        UpdateSeverity severity;
    } cases[] = {
        {sandbox::DemoClientVersion::current, UpdateSeverity::ok},
        {sandbox::DemoClientVersion::optionalUpdate, UpdateSeverity::updateAvailable},
        {sandbox::DemoClientVersion::requiredUpdate, UpdateSeverity::updateRequired},
    };
    test::AccountWorld world;
    for (const auto& c : cases) {
        world.demo.setClientVersion(c.answer);
        std::optional<UpdateStatus> published;
        // The last argument replaces the build's own version, which is what lets the same three
        // answers lead to three different verdicts.
        auto checker = std::make_shared<UpdateChecker>(
            world.api, world.backend.clock, [&](UpdateStatus s) { published = std::move(s); }, "0.4.14");
        syncWait(checker->start());
        ASSERT_TRUE(published) << int(c.answer);
        EXPECT_EQ(published->severity, c.severity) << int(c.answer);
        EXPECT_EQ(published->current, "0.4.14") << int(c.answer);
        // What the screens offer to download.
        if (c.severity != UpdateSeverity::ok) EXPECT_TRUE(published->windowsZipUrl) << int(c.answer);
        checker->dispose();
    }
}

}  // namespace
}  // namespace vx
