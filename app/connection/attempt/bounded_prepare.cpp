/*
 * Runs a configuration fetch against a time limit and goes on following it once the limit has
 * passed. prepare starts runFetch on its own and waits on the done gate of a shared Fetch. An
 * answer in time goes back to the caller; otherwise _adoptLate waits on, lets _adopt decide about
 * storing it, and completes the settled gate. lateCandidateFor waits on that second gate and takes
 * the candidate from storage, not from the answer itself. _prepareGeneration tells whether an
 * answer still belongs to its caller, _claimedWriteGeneration whether it may still be written.
 */
#include "app/connection/attempt/bounded_prepare.h"

#include "app/connection/attempt/full_vpn_canary_client.h"
#include "app/connection/attempt/issued_doors.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/settings/user_storage.h"

namespace vx {
namespace {

// `keep` is not read: it holds the Fetch in this coroutine's frame, because `done` has only a weak
// pointer to it and would otherwise drop the answer if the other owners were gone.
QCoro::Task<> runFetch(std::shared_ptr<FullVpnCanaryClient> canary, std::string accountId,
                       std::optional<std::string> locationId, std::shared_ptr<void> keep,
                       std::function<void(std::optional<FullVpnPrepareOutcome>, std::exception_ptr)> done) {
    Outcome<FullVpnPrepareOutcome> answer = co_await settle(canary->prepare(std::move(accountId), std::move(locationId)));
    if (answer.failed()) {
        logLine(log_tags::kFullvpnPrepareV1, "prepare failed: " + describeException(answer.error()));
        done(std::nullopt, answer.error());
        co_return;
    }
    done(answer.take(), nullptr);
}

}  // namespace

std::string_view lateAdoptName(LateAdoptDecision decision) {
    switch (decision) {
        case LateAdoptDecision::adopt: return "adopt";
        case LateAdoptDecision::nothingToStore: return "nothingToStore";
        case LateAdoptDecision::accountChanged: return "accountChanged";
        case LateAdoptDecision::sessionReplaced: return "sessionReplaced";
        case LateAdoptDecision::supersededByNewer: return "supersededByNewer";
    }
    return "nothingToStore";
}

// These outcomes say nothing against the account itself. _refused treats any other status of an
// unprepared answer as a refusal, so adding one here also lets a stored candidate be tried after
// it.
bool fullVpnMayUseStoredIssue(const std::optional<std::string>& status) {
    return !status || *status == "error" || *status == "rate_limited";
}

LateAdoptDecision decideLateFullVpnAdopt(const std::optional<std::string>& accountNow,
                                         const std::optional<std::string>& tokenNow,
                                         const std::optional<std::string>& tokenAtStart,
                                         std::int64_t claimedWriteGeneration, const FullVpnPrepareOutcome& outcome,
                                         const std::string& prepareAccount, std::int64_t prepareGeneration) {
    // The order of the checks picks the reason that is logged: an answer with nothing to store is
    // reported as such even if the account has changed too.
    if (!outcome.isPrepared() || !outcome.body || outcome.fromCache) return LateAdoptDecision::nothingToStore;
    if (!accountNow || accountNow->empty() || *accountNow != prepareAccount) return LateAdoptDecision::accountChanged;
    // Two absent tokens compare equal, so an unchanged lack of a session does not count as a
    // replaced one.
    if (tokenNow != tokenAtStart) return LateAdoptDecision::sessionReplaced;
    // With generation 2 as the last to claim, an answer of generation 3 is adopted; once 3 or 4
    // has claimed, it is superseded.
    if (claimedWriteGeneration < prepareGeneration) return LateAdoptDecision::adopt;
    return LateAdoptDecision::supersededByNewer;
}

BoundedPrepare::BoundedPrepare(std::shared_ptr<Clock> clock, std::shared_ptr<FullVpnCanaryClient> canary,
                               UserStorageSource storage)
    : _clock(std::move(clock)), _canary(std::move(canary)), _storage(std::move(storage)) {}

bool BoundedPrepare::claimWrite(std::int64_t generation) {
    // Equality is refused as well, which makes a second claim by the same generation fail.
    // Generations start at 1, so the initial 0 blocks none.
    if (_claimedWriteGeneration >= generation) return false;
    _claimedWriteGeneration = generation;
    return true;
}

QCoro::Task<FullVpnPrepareOutcome> BoundedPrepare::prepare(std::string accountId, Duration bound,
                                                           std::optional<std::string> locationId) {
    const auto self = shared_from_this();
    const std::int64_t generation = ++_prepareGeneration;
    // supersede() raises only the other counter. After prepare number 5 and one supersede() this
    // stays 5 while _prepareGeneration is 6, and the mismatch marks the answer as obsolete.
    _currentGeneration = generation;
    // An earlier late answer can no longer be waited for, but its _adoptLate keeps its own
    // reference to the Fetch and may still store it.
    _lateAnswer.reset();
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    const std::optional<std::string> tokenAtStart = storage->account().sessionToken();

    auto fetch = std::make_shared<Fetch>();
    const std::weak_ptr<Fetch> weakFetch = fetch;
    spawn(runFetch(_canary, accountId, locationId, fetch,
                   [weakFetch](std::optional<FullVpnPrepareOutcome> outcome, std::exception_ptr error) {
                       if (const auto held = weakFetch.lock()) {
                           held->outcome = std::move(outcome);
                           held->error = std::move(error);
                           held->done.complete();
                       }
                   }),
          "Full VPN prepare");
    // Looking at the gate first lets an answer that is already there count as in time, whatever
    // the bound.
    const bool inTime = fetch->done.completed() || co_await fetch->done.waitFor(*_clock, bound);
    if (inTime) {
        const std::shared_ptr<UserStorage> now = co_await _storage();
        // A failure within the bound reaches the attempt as it was raised.
        if (!fetch->outcome) {
            std::rethrow_exception(fetch->error
                                       ? fetch->error
                                       : std::make_exception_ptr(std::runtime_error("the Full VPN prepare failed")));
        }
        // Account, session and generation may all have changed during the waits, so they are
        // compared with their values at the start. A failure has been rethrown above, before this
        // comparison.
        if (now->account().chatId() != accountId || now->account().sessionToken() != tokenAtStart ||
            _prepareGeneration != generation) {
            co_return FullVpnPrepareOutcome::failClosed(std::string("superseded"));
        }
        co_return std::move(*fetch->outcome);
    }
    // The cast drops fractions: a bound of 1500 ms is logged as 1s.
    logLine(log_tags::kFullvpnPrepareV1,
            "prepare exceeded " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) +
                "s budget - treating as transport error");
    _lateAnswer = LateAnswer{.generation = generation, .fetch = fetch};
    spawn(_adoptLate(accountId, fetch, tokenAtStart, locationId, generation), "late Full VPN answer");
    // "error" is one of the statuses fullVpnMayUseStoredIssue accepts, so running out of time does
    // not rule out the stored configuration.
    co_return FullVpnPrepareOutcome::failClosed(std::string("error"));
}

QCoro::Task<> BoundedPrepare::_adoptLate(std::string accountId, std::shared_ptr<Fetch> fetch,
                                         std::optional<std::string> tokenAtStart,
                                         std::optional<std::string> locationId, std::int64_t generation) {
    const auto self = shared_from_this();
    // This wait has no limit: the answer is followed for as long as the fetch runs.
    co_await fetch->done.wait();
    // settle() holds back a storage failure so that the settled gate below is completed in every
    // case; otherwise lateCandidateFor would sit out its whole wait.
    Outcome<void> adopted = co_await settle(_adopt(accountId, fetch, tokenAtStart, locationId, generation));
    if (adopted.failed()) {
        logLine(log_tags::kConfigFetchBoundV4, "a late config could not be stored: " + describeException(adopted.error()));
    }
    fetch->settled.complete();
}

QCoro::Task<> BoundedPrepare::_adopt(std::string accountId, std::shared_ptr<Fetch> fetch,
                                     std::optional<std::string> tokenAtStart, std::optional<std::string> locationId,
                                     std::int64_t generation) {
    // A fetch that ended with an exception has no outcome, hence nothing to adopt.
    if (!fetch->outcome) co_return;
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    const LateAdoptDecision decision =
        decideLateFullVpnAdopt(storage->account().chatId(), storage->account().sessionToken(), tokenAtStart,
                               _claimedWriteGeneration, *fetch->outcome, accountId, generation);
    if (decision == LateAdoptDecision::adopt) {
        // Nothing suspends between the decision and this claim, so it cannot fail here. Claiming
        // before the write starts keeps older generations out while the write is pending.
        claimWrite(generation);
        co_await storage->fullVpnIssues().writeCandidate(accountId, *fetch->outcome->body, locationId);
        logLine(log_tags::kConfigFetchBoundV2, "config arrived after the budget and was stored - the next connect uses it");
    } else if (decision != LateAdoptDecision::nothingToStore) {
        logLine(log_tags::kConfigFetchBoundV4, "a late config was discarded: " + std::string(lateAdoptName(decision)));
    }
}

bool BoundedPrepare::lateAnswerMayFollow(std::int64_t generation) const {
    if (!_lateAnswer || _lateAnswer->generation != generation) return false;
    const Fetch& fetch = *_lateAnswer->fetch;
    // A fetch that completed with an exception gives false, as does a refusal. A prepared body
    // counts even while its adoption is still running.
    return !fetch.done.completed() || (fetch.outcome && fetch.outcome->isPrepared());
}

bool BoundedPrepare::_refused(const std::optional<LateAnswer>& late) const {
    // An answer that is still running or ended with an exception is no refusal, so stored
    // candidates stay usable.
    if (!late || !late->fetch->done.completed() || !late->fetch->outcome) return false;
    const FullVpnPrepareOutcome& outcome = *late->fetch->outcome;
    if (outcome.isPrepared() || fullVpnMayUseStoredIssue(outcome.status)) return false;
    logLine(log_tags::kLateCandidateV1, "the late answer was a refusal, not a config (" + outcome.statusText() +
                                            ") - no stored body is tried in its place");
    return true;
}

QCoro::Task<std::optional<Json>> BoundedPrepare::_offeringCandidate(std::string accountId,
                                                                    std::optional<std::string> locationId,
                                                                    std::optional<Json> currentBody) {
    // Storage is read on each call, so the second call in lateCandidateFor sees what _adopt wrote
    // during the wait.
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    std::optional<Json> candidate = storage->fullVpnIssues().candidate(accountId, locationId);
    if (candidate && fullVpnCandidateOffersNewDoor(*candidate, currentBody)) co_return candidate;
    co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> BoundedPrepare::lateCandidateFor(std::string accountId,
                                                                  std::optional<std::string> locationId,
                                                                  std::optional<Json> currentBody,
                                                                  std::int64_t generation,
                                                                  std::function<bool()> superseded,
                                                                  std::function<Duration(Duration)> remaining,
                                                                  std::function<QCoro::Task<>()> beforeWait) {
    const auto self = shared_from_this();
    std::optional<LateAnswer> late;
    // The copy shares ownership of the Fetch, so a newer prepare that resets _lateAnswer during a
    // wait below does not pull it away.
    if (_lateAnswer && _lateAnswer->generation == generation) late = _lateAnswer;
    // A refusal must be looked for before storage, or an older stored candidate would be used in
    // spite of it.
    if (_refused(late)) co_return std::nullopt;
    if (std::optional<Json> kept = co_await _offeringCandidate(accountId, locationId, currentBody)) co_return kept;
    if (!late || late->fetch->settled.completed()) co_return std::nullopt;
    // If `remaining` gives 15 s, the wait is 7 s; at 8 s or less there is no wait at all.
    const Duration wait = remaining(kDefaultBound) - kLateDoorReserve;
    if (wait <= Duration::zero()) co_return std::nullopt;
    if (beforeWait) {
        co_await beforeWait();
        // beforeWait may itself suspend, so the request can have become obsolete by now.
        if (superseded()) co_return std::nullopt;
    }
    const auto until = _clock->monotonicNow() + wait;
    while (!late->fetch->settled.completed() && !superseded() && _clock->monotonicNow() < until) {
        // Waiting in slices lets `superseded` be asked about every 100 ms. The last slice is
        // shorter: with 40 ms left it lasts 40 ms.
        const Duration slice = std::min<Duration>(kPollInterval, until - _clock->monotonicNow());
        co_await late->fetch->settled.waitFor(*_clock, slice);
    }
    // The refusal is checked again because the answer may have come in during the wait. The
    // settled gate is used rather than done, since the candidate is in storage only after
    // adoption.
    if (!late->fetch->settled.completed() || superseded() || _refused(late)) co_return std::nullopt;
    co_return co_await _offeringCandidate(accountId, locationId, currentBody);
}

}  // namespace vx
