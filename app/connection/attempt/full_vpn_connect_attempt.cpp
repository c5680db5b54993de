/*
 * Brings a Full VPN connection up by trying doors in turn until one proves to carry traffic.
 * `_connect` takes a configuration from `_prepare`, puts the remembered door first, starts and
 * gates it, then turns to a late configuration and the reserve doors, and finally records and
 * publishes what worked. The steps share one Run, whose snapshots tell whether the attempt is
 * still wanted. Waits can outlast that, so the check is repeated: `requireCurrent` where this
 * attempt has no core running, `_requireCurrentRunning` where one must be stopped first.
 */
#include "app/connection/attempt/full_vpn_connect_attempt.h"

#include <algorithm>
#include <exception>

#include "app/connection/attempt/bounded_prepare.h"
#include "app/connection/attempt/full_vpn_canary_client.h"
#include "app/connection/attempt/full_vpn_prepare_failure.h"
#include "app/connection/attempt/issued_doors.h"
#include "app/connection/probes/datapath_gate.h"
#include "app/connection/state/attempt_superseded.h"
#include "app/connection/state/location_refused.h"
#include "app/connection/state/vpn_permission_denied.h"
#include "app/core_client/vpn_core_api.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/stopwatch.h"
#include "app/settings/session_bearer.h"
#include "app/settings/user_storage.h"
#include "app/settings/write_or_log.h"
#include "app/tunnel_config/ipv4_literal.h"
#include "app/tunnel_config/windows/windows_cdn_entry.h"
#include "contract/core_channel.h"

namespace vx {

// What one attempt knows about itself: its request, the generations it was started under and the
// storage it reads.
struct FullVpnConnectAttempt::Run {
    std::shared_ptr<AttemptPort> port;
    FullVpnAttemptRequest request;
    // Must be filled before the first `superseded()` call, which reads the account through it;
    // `_connect` does so before its first check.
    std::shared_ptr<UserStorage> storage;
    std::int64_t bearerGeneration = 0;
    std::int64_t prepareGeneration = 0;
    std::int64_t locationGenerationAtStart = 0;
    std::function<std::int64_t()> locationGeneration;
    std::shared_ptr<SessionBearer> bearer;

    // True once the account, bearer generation, port generation or location generation no longer
    // matches. A missing bearer or location source drops its own comparison instead of failing it.
    // For example, a run started at location generation 4 is superseded once the source returns 5.
    bool superseded() const {
        return storage->account().chatId() != request.chatId ||
               (bearer && bearer->generation() != bearerGeneration) || !port->isCurrent(request.generation) ||
               (locationGeneration && locationGeneration() != locationGenerationAtStart);
    }
    void requireCurrent() const {
        if (superseded()) throw AttemptSuperseded();
    }
    Duration remaining(Duration cap) const { return port->budgetLeft(cap); }
};

namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

// The expected exit of a door: only a dotted IPv4 literal can be compared with what the echo
// servers see; a door whose exit cannot be known is proven by the liveness path.
std::optional<std::string> doorExit(const Json& door) {
    const Json* server = door.is_object() && door.contains("server") ? &door.at("server") : nullptr;
    if (server && server->is_string() && isDottedIpv4(server->get<std::string>())) return server->get<std::string>();
    return std::nullopt;
}

// A reserve counts only when it differs from the primary: primary A with reserves A and B gives
// true, with only A false. Without a primary, one reserve is enough.
bool hasDistinctReserve(const std::optional<Json>& body) {
    const std::optional<Json> primary = fullVpnPrimaryEntry(body);
    for (const Json& reserve : fullVpnAlternateEntries(body)) {
        if (!primary || !sameDoor(reserve, *primary)) return true;
    }
    return false;
}

}  // namespace

// The bound is built from `_services`, not from the moved-from parameter, so `_services` must stay
// declared before `_prepareBound`: members initialise in declaration order.
FullVpnConnectAttempt::FullVpnConnectAttempt(FullVpnConnectServices services)
    : _services(std::move(services)),
      _prepareBound(std::make_shared<BoundedPrepare>(_services.clock, _services.canary, _services.storage)) {}

// Keeps 12 s of the window for later doors if this one still gets at least 8 s: 20 s left gives 8
// s. With less, the first door keeps its 8 s (15 s left gives 8 s, not 3 s), and below that it
// gets whatever is left, so 5 s gives 5 s.
FullVpnConnectAttempt::Duration FullVpnConnectAttempt::firstDoorGateCeiling(Duration r) {
    if (r - std::chrono::seconds(12) >= kFirstDoorCeiling) return r - std::chrono::seconds(12);
    return r >= kFirstDoorCeiling ? kFirstDoorCeiling : r;
}

// Supersedes the bounded prepare and then cancels the fetches. A prepare that answers "superseded"
// makes `_prepare` throw AttemptSuperseded instead of handling it as a failed fetch.
void FullVpnConnectAttempt::cancelPending() {
    _prepareBound->supersede();
    _services.canary->cancelPending();
}

QCoro::Task<> FullVpnConnectAttempt::connect(std::shared_ptr<AttemptPort> port, FullVpnAttemptRequest request) {
    // Holding `self` in the coroutine frame keeps the attempt alive while `_connect` is suspended,
    // even if the owner drops its pointer. The object must therefore be owned by a shared_ptr.
    const auto self = shared_from_this();
    co_await _connect(std::move(port), std::move(request));
}

// For points where this attempt's core may be running: throwing alone would leave that core up, so
// it is stopped first.
QCoro::Task<> FullVpnConnectAttempt::_requireCurrentRunning(std::shared_ptr<Run> run) {
    if (run->superseded()) {
        co_await run->port->stopCore(std::nullopt);
        throw AttemptSuperseded();
    }
}

// The callbacks hold the run and port through shared pointers, so they stay valid while the proof
// is suspended. The deadline is asked of the port instead of being copied, and `stillWanted` lets
// the gate notice an obsolete run. Without a ceiling, the gate's default applies.
QCoro::Task<DatapathVerdict> FullVpnConnectAttempt::_gate(std::shared_ptr<Run> run, std::optional<Duration> ceiling) {
    const std::shared_ptr<AttemptPort> port = run->port;
    DatapathGate gate({
        .clock = _services.clock,
        .deadline = [port] { return port->connectDeadline(); },
        .round = [port](Duration budget) { return port->probePasses(budget); },
        .event = [port](std::string_view name, std::string extra) { port->event(name, std::move(extra)); },
        .stillWanted = [run] { return !run->superseded(); },
        .lifetime = _services.lifetime,
    });
    co_return co_await gate.prove(ceiling.value_or(DatapathGate::kDefaultCeiling));
}

// Used for the doors after the first. A failed start returns none instead of throwing, so the
// caller can go on to the next door and keep the verdict of the last gate that ran. A refused
// permission or an obsolete run does throw and ends the whole attempt.
QCoro::Task<std::optional<DatapathVerdict>> FullVpnConnectAttempt::_startAndProve(std::shared_ptr<Run> run, SubscriptionConfig config,
                                                        std::string startPhase, std::optional<Duration> ceiling) {
    const std::shared_ptr<AttemptPort> port = run->port;
    co_await port->stopCore(std::nullopt);
    if (!co_await port->ensureVpnPermission()) throw VpnPermissionDenied();
    run->requireCurrent();
    port->setPhase(startPhase);
    const std::shared_ptr<VpnCoreApi> core = _services.core;
    Outcome<void> started = co_await settle(core->start(config, run->remaining(kStartCap)));
    if (started.failed()) {
        logLine(log_tags::kTaskErrorV1, "a later door failed to start: " + describeException(started.error()));
        co_await port->stopCore(std::nullopt);
        co_return std::nullopt;
    }
    co_await _requireCurrentRunning(run);
    port->markTrafficCheck();
    const DatapathVerdict verdict = co_await _gate(run, ceiling);
    co_await _requireCurrentRunning(run);
    co_return verdict;
}

QCoro::Task<FullVpnPrepareOutcome> FullVpnConnectAttempt::_prepare(std::shared_ptr<Run> run) {
    const std::shared_ptr<AttemptPort> port = run->port;
    const std::shared_ptr<BoundedPrepare> bounded = _prepareBound;
    const FullVpnAttemptRequest& request = run->request;
    const bool stored = run->storage->fullVpnIssues().cached(request.chatId, request.locationId).has_value();
    const Stopwatch watch(*_services.clock);
    port->setPhase("fullvpn_prepare_start stored=" + flag(stored));
    // With a stored body to fall back on, the fresh one gets only 2.5 s, which leaves more of the
    // budget for the doors.
    const Duration bound = stored ? kStoredPrepareBound : BoundedPrepare::kDefaultBound;
    FullVpnPrepareOutcome outcome = co_await bounded->prepare(request.chatId, bound, request.locationId);
    const std::int64_t elapsedMs = watch.elapsedMs();
    // The status is tested too, because a cancelled fetch can report "superseded" while the run's
    // own generations still match.
    if (run->superseded() || outcome.status == "superseded") throw AttemptSuperseded();
    port->setPhase("fullvpn_prepare_settled prepared=" + flag(outcome.isPrepared()) + " status=" + outcome.statusText());

    // Only a quick failure with no status or "error" is retried, after stopping the core whose
    // tunnel may have captured the request. An "error" after 300 ms is retried; after 2000 ms or
    // more it is not, and the running core is left alone. A "not_entitled" after 300 ms is a
    // definite answer, so it is not retried either.
    if (!outcome.isPrepared()) {
        logLine(log_tags::kFullvpnPrepareV1, "prepare failed status=" + outcome.statusText());
        if (elapsedMs >= std::chrono::duration_cast<std::chrono::milliseconds>(kFastFailure).count()) {
            logLine(log_tags::kPrepareRetryV2, "prepare failed after " + std::to_string(elapsedMs) +
                                                   "ms - a timeout, not a captured control plane: keeping the current "
                                                   "session and letting the service recovery run");
        } else if (!outcome.status || *outcome.status == "error") {
            co_await port->stopCore(std::nullopt);
            run->requireCurrent();
            // With a stored body the retry keeps the short bound: the stored door needs the rest.
            const Duration retryBound =
                stored ? std::min(kStoredPrepareBound, run->remaining(kWindow)) : run->remaining(kWindow);
            outcome = co_await bounded->prepare(request.chatId, retryBound, request.locationId);
            logLine(log_tags::kFullvpnPrepareV1, "retry after teardown prepared=" + flag(outcome.isPrepared()) +
                                                     " status=" + outcome.statusText());
        }
    }
    if (run->superseded() || outcome.status == "superseded") throw AttemptSuperseded();
    // A denial clears the stored bodies before the fallback below looks for one. The check between
    // the two writes matters: the account may change during the clearing, and the refusal must not
    // be saved after that. The callback runs last, so whoever asks for the access again does so
    // after the write.
    if (!outcome.isPrepared() && isFullVpnDenial(outcome.status)) {
        co_await writeOrLog(run->storage->fullVpnIssues().clearAll(),
                            "the clearing of the issued Full VPN configurations");
        run->requireCurrent();
        co_await writeOrLog(run->storage->access().setGranted(false, std::nullopt), "the Full VPN access snapshot");
        if (_services.accessRefused) _services.accessRefused();
    }
    run->prepareGeneration = bounded->currentGeneration();

    if (!outcome.isPrepared() && fullVpnMayUseStoredIssue(outcome.status)) {
        if (std::optional<Json> body = run->storage->fullVpnIssues().cached(request.chatId, request.locationId)) {
            FullVpnPrepareOutcome built = _services.canary->buildFromIssuedBody(*body, true);
            logLine(log_tags::kFullvpnConfigCacheV1, "no fresh config (status=" + outcome.statusText() +
                                                         ") - using the one already issued to this account prepared=" +
                                                         flag(built.isPrepared()));
            if (built.isPrepared()) outcome = std::move(built);
        }
    }
    if (!outcome.isPrepared()) {
        if (outcome.status == "location_unavailable" || outcome.status == "use_default") throw LocationRefused();
        throw fullVpnPrepareFailure(outcome.status);
    }
    co_return outcome;
}

QCoro::Task<> FullVpnConnectAttempt::_connect(std::shared_ptr<AttemptPort> port, FullVpnAttemptRequest request) {
    auto run = std::make_shared<Run>();
    run->port = port;
    run->request = std::move(request);
    run->bearer = _services.bearer;
    run->bearerGeneration = _services.bearer ? _services.bearer->generation() : 0;
    run->locationGeneration = _services.locationGeneration;
    // The generation carried by the request wins over the live one, so a location change made
    // between the request and this line already makes the run obsolete.
    run->locationGenerationAtStart = run->request.locationGeneration.value_or(
        run->locationGeneration ? run->locationGeneration() : 0);
    run->storage = co_await _services.storage();
    run->requireCurrent();
    const std::string chatId = run->request.chatId;
    const std::optional<std::string> locationId = run->request.locationId;

    FullVpnPrepareOutcome outcome = co_await _prepare(run);

    // Entry order: a fresh body is the candidate until it carries; the door that last carried
    // goes first.
    if (!outcome.fromCache && _prepareBound->claimWrite(run->prepareGeneration)) {
        co_await writeOrLog(run->storage->fullVpnIssues().writeCandidate(chatId, *outcome.body, locationId),
                            "the issued Full VPN configuration");
        run->requireCurrent();
    }
    const std::optional<Json> lastGood = run->storage->lastGoodEntry().read(chatId, locationId);
    // If there is nothing to reorder, or the builder refuses the reordered body, the attempt goes
    // on with the outcome it already has.
    if (std::optional<Json> reordered = issuedBodyPreferringEntry(outcome.body, lastGood)) {
        FullVpnPrepareOutcome rebuilt = _services.canary->buildFromIssuedBody(*reordered, outcome.fromCache);
        if (rebuilt.isPrepared()) {
            logLine(log_tags::kFullvpnReserveV2, "trying the door that last carried first: " + doorText(*lastGood));
            outcome = std::move(rebuilt);
        }
    }
    run->requireCurrent();

    const auto now = _services.clock->utcNow();
    SubscriptionConfig config = withCdnHint(wrapFullVpn(*outcome.config, now), outcome.body, locationId);
    const std::optional<std::string> firstExit = windowsExpectedExit(*outcome.body);
    port->setExpectedExit(firstExit);
    logDnsShape(*outcome.config);
    const std::optional<Json> primary = fullVpnPrimaryEntry(outcome.body);
    // The door as issued: a node named by a host name has no expected exit address.
    port->event("config_selected", "fp=" + outcome.config->fingerprint() +
                                       " entry=" + (primary ? doorText(*primary) : std::string("null")) +
                                       " from_cache=" + flag(outcome.fromCache) + " injection=none");

    // The first door.
    run->requireCurrent();
    // The check just above keeps an obsolete attempt from stopping a core that a newer attempt may
    // have started.
    co_await port->stopCore(std::nullopt);
    if (!co_await port->ensureVpnPermission()) throw VpnPermissionDenied();
    run->requireCurrent();
    {
        port->setPhase("fullvpn_core_start_issued");
        const std::shared_ptr<VpnCoreApi> core = _services.core;
        // The failure is held as a value because C++ forbids co_await inside a catch block, and
        // the core has to be stopped before the error goes on.
        Outcome<void> started = co_await settle(core->start(config, run->remaining(kStartCap)));
        // A successful start of an obsolete run is recast as a failure, so both cases share one
        // path: stop the core, then let `take()` raise the stored error.
        if (!started.failed() && run->superseded()) {
            started.setError(std::make_exception_ptr(AttemptSuperseded()));
        }
        if (started.failed()) {
            co_await port->stopCore(std::string(contract::core::kStopCauseFullStartFailed));
            started.take();
        }
        port->setPhase("fullvpn_core_running");
        port->markTrafficCheck();
    }
    std::optional<Json> provenDoor = primary;
    // Only a stored body can be followed by a late fresh one; a fresh outcome means the fetch has
    // already answered.
    const bool lateEligible = outcome.fromCache;
    bool laterDoorMayFollow = hasDistinctReserve(outcome.body);
    if (lateEligible && !laterDoorMayFollow) {
        const std::optional<Json> candidate = run->storage->fullVpnIssues().candidate(chatId, locationId);
        laterDoorMayFollow = _prepareBound->lateAnswerMayFollow(run->prepareGeneration) ||
                             (candidate && fullVpnCandidateOffersNewDoor(*candidate, outcome.body));
    }
    // The first gate is shortened only when something may follow it. With 20 s left and a distinct
    // reserve it gets 8 s; with nothing to follow, `_gate` uses its default ceiling.
    const std::optional<Duration> ceiling =
        laterDoorMayFollow ? std::optional<Duration>(firstDoorGateCeiling(run->remaining(kWindow))) : std::nullopt;
    DatapathVerdict verdict = co_await _gate(run, ceiling);
    co_await _requireCurrentRunning(run);
    bool proven = verdict == DatapathVerdict::proven;

    if (!proven && lateEligible) {
        // The late wait holds the run weakly, so its callback does not keep the run alive; a run
        // that is gone counts as superseded.
        const std::weak_ptr<Run> weakRun = run;
        const std::shared_ptr<BoundedPrepare> bounded = _prepareBound;
        std::function<bool()> superseded = [weakRun] {
            const auto held = weakRun.lock();
            return !held || held->superseded();
        };
        std::function<Duration(Duration)> remaining = [port](Duration cap) { return port->budgetLeft(cap); };
        // The failed door's tunnel would swallow the awaited fetch: stop it before waiting.
        std::function<QCoro::Task<>()> beforeWait = [port] { return port->stopCore(std::nullopt); };
        QCoro::Task<std::optional<Json>> lateTask =
            bounded->lateCandidateFor(chatId, locationId, outcome.body, run->prepareGeneration, std::move(superseded),
                                      std::move(remaining), std::move(beforeWait));
        std::optional<Json> late = co_await std::move(lateTask);
        co_await _requireCurrentRunning(run);
        std::optional<FullVpnPrepareOutcome> lateOutcome;
        if (late && run->remaining(kWindow) >= kLaterDoorReserve) {
            FullVpnPrepareOutcome built = _services.canary->buildFromIssuedBody(*late, true);
            if (built.isPrepared()) lateOutcome = std::move(built);
        }
        if (lateOutcome) {
            SubscriptionConfig lateConfig =
                withCdnHint(wrapFullVpn(*lateOutcome->config, _services.clock->utcNow()), lateOutcome->body, locationId);
            const std::optional<Json> latePrimary = fullVpnPrimaryEntry(lateOutcome->body);
            const std::optional<std::string> cdnHost = cdnHintHost(lateConfig);
            logLine(log_tags::kLateCandidateV1,
                    "the stored door carried nothing - trying the fresh config: " +
                        (latePrimary ? doorText(*latePrimary) : std::string("null")) +
                        (cdnHost ? " + cloudflare " + *cdnHost : std::string()));
            port->setExpectedExit(windowsExpectedExit(*lateOutcome->body));
            port->event("config_selected", "fp=" + lateOutcome->config->fingerprint() + " entry=" +
                                               (latePrimary ? doorText(*latePrimary) : std::string("null")) +
                                               " late_candidate=true cdn=" + cdnHost.value_or("none") +
                                               " injection=none");
            const std::optional<DatapathVerdict> lateVerdict =
                co_await _startAndProve(run, lateConfig, "fullvpn_late_candidate_start_issued", std::nullopt);
            if (lateVerdict) verdict = *lateVerdict;  // the failure text follows the last gate
            // Success swaps in the late outcome along with its config, so `_recordSuccess` later
            // proves the body that carried. Otherwise the earlier outcome stays, and the reserve
            // doors below come from that body, not from the late one.
            if (lateVerdict == DatapathVerdict::proven) {
                port->setPhase("fullvpn_late_candidate_proven");
                proven = true;
                provenDoor = latePrimary;
                outcome = std::move(*lateOutcome);
                config = std::move(lateConfig);
            } else {
                port->setExpectedExit(firstExit);
            }
        }
    }

    if (!proven) {
        const std::optional<Json> body = outcome.body;
        // Reserves are tried in listed order, skipping the primary and doors whose body cannot be
        // built. The budget is checked before each start: with primary A, reserves A, B and C and
        // 15 s left, A is skipped and B tried; if that leaves 7 s, the loop ends without C.
        for (const Json& door : fullVpnAlternateEntries(body)) {
            if (primary && sameDoor(door, *primary)) continue;
            if (run->remaining(kWindow) < kLaterDoorReserve) break;
            logLine(log_tags::kFullvpnReserveV3, "that door carried nothing - trying " + doorText(door));
            const std::optional<Json> doorBody = issuedBodyWithEntry(body, door);
            if (!doorBody) continue;
            FullVpnPrepareOutcome built = _services.canary->buildFromIssuedBody(*doorBody, true);
            if (!built.isPrepared()) continue;
            SubscriptionConfig doorConfig =
                withCdnHint(wrapFullVpn(*built.config, _services.clock->utcNow()), built.body, locationId);
            port->setExpectedExit(doorExit(door));
            port->event("config_selected", "fp=" + built.config->fingerprint() + " entry=" + doorText(door) +
                                               " reserve=true injection=none");
            const std::optional<DatapathVerdict> doorVerdict =
                co_await _startAndProve(run, doorConfig, "fullvpn_reserve_start_issued", std::nullopt);
            if (doorVerdict) verdict = *doorVerdict;
            if (doorVerdict == DatapathVerdict::proven) {
                port->setPhase("fullvpn_reserve_proven");
                proven = true;
                // `outcome` is not replaced here: the body is recorded with its existing door
                // order, and this door is remembered separately, so the next connect can put it
                // first.
                provenDoor = door;
                config = std::move(doorConfig);
                break;
            }
        }
    }

    if (!proven) {
        port->setExpectedExit(std::nullopt);
        // The core goes down before the message is composed, so that the ordinary-traffic probe
        // sees the connection without the tunnel.
        co_await port->stopCore(std::string(contract::core::kStopCauseFullDatapathUnverified));
        const std::string text = co_await datapathFailureMessage(verdict, _services.ordinaryTraffic);
        throw ApiException(text);
    }

    // What carried is remembered; a failure to remember it does not undo a proven tunnel.
    Outcome<void> recorded = co_await settle(_recordSuccess(run, provenDoor, *outcome.body));
    if (recorded.failed()) {
        logLine(log_tags::kTaskErrorV1, "the proven Full VPN door could not be recorded: " +
                                            describeException(recorded.error()));
    }
    // Recording also suspends, so an attempt can become obsolete after its proof; without this
    // check it would still publish itself as connected.
    co_await _requireCurrentRunning(run);
    port->publishConnected(std::move(config));
}

// The door is written before the body is proven, so an exception from the first write skips the
// second; `_connect` logs it and goes on. Without a known door, only the body is recorded.
QCoro::Task<> FullVpnConnectAttempt::_recordSuccess(std::shared_ptr<Run> run, std::optional<Json> door,
                                                    Json provenBody) {
    const std::string chatId = run->request.chatId;
    const std::optional<std::string> locationId = run->request.locationId;
    if (door) {
        co_await run->storage->lastGoodEntry().write(chatId, *door, locationId);
    }
    co_await run->storage->fullVpnIssues().prove(chatId, std::move(provenBody), locationId);
}

}  // namespace vx
