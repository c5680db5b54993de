/*
 * Carries one Smart connect from fetching the subscription to a proven tunnel. connect reads the
 * stored copy, has _subscription fetch a live one within a time bound, and lets _afterFetchFailure
 * choose a substitute or end the attempt. _prepared then adapts the configuration, _start hands it
 * to the core, and the proof gate decides whether the connection is published. Another attempt can
 * take over during a wait, so the request's generation is checked again after the waits, before
 * the attempt acts on their results. Fetches run as separate tasks that share a Fetch object with
 * the path waiting for them.
 */
#include "app/connection/subscription/subscription_connect.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "app/backend/api_client.h"
#include "app/backend/api_exception.h"
#include "app/connection/controller/failure_type_name.h"
#include "app/connection/state/attempt_superseded.h"
#include "app/connection/state/connect_failure_tags.h"
#include "app/connection/state/vpn_permission_denied.h"
#include "app/connection/subscription/retry_transient_api_call.h"
#include "app/connection/subscription/subscription_texts.h"
#include "app/core_client/vpn_core_api.h"
#include "app/dormant/qa_faults.h"
#include "app/foundation/async/completion_gate.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/settings/session_bearer.h"
#include "app/settings/user_storage.h"
#include "app/settings/write_or_log.h"
#include "app/tunnel_config/full_vpn/singbox_sanitizer.h"

namespace vx {

// One fetch of the subscription with its retries, running on its own: the path may stop waiting
// for it and wait again later, and a late answer may still refresh the stored copy.
struct SubscriptionConnect::Fetch {
    // Completed only after outcome is set, so a waiter that sees it complete may read outcome.
    CompletionGate done;
    Outcome<SubscriptionConfig> outcome;
};

namespace {

using Fetch = SubscriptionConnect::Fetch;

// Cuts off the fraction: a bound of 1500 ms would read "1".
std::string wholeSeconds(Clock::Duration bound) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count());
}

std::string statusText(const std::optional<int>& status) {
    return status ? std::to_string(*status) : std::string("null");
}

// Holds the port weakly because a fetch can outlive its attempt: a port that is gone or has moved
// to another generation gets no phase from it.
void phaseIfCurrent(const std::weak_ptr<AttemptPort>& weakPort, std::int64_t generation, std::string_view phase) {
    const std::shared_ptr<AttemptPort> port = weakPort.lock();
    if (port && port->isCurrent(generation)) port->setPhase(phase);
}

// Takes its arguments by value, since the task runs on after _startFetch has returned. settle
// turns a failure into part of the outcome, so done completes after a failed fetch too and no
// waiter is left hanging.
QCoro::Task<> runFetch(std::shared_ptr<Fetch> fetch, std::weak_ptr<AttemptPort> port, std::shared_ptr<Clock> clock,
                       std::shared_ptr<ApiClient> api, std::string chatId, std::string mode, std::int64_t generation,
                       CancellationToken lifetime) {
    phaseIfCurrent(port, generation, "config_fetch_start");
    std::function<QCoro::Task<SubscriptionConfig>()> call = [api, chatId, mode] {
        return api->fetchSubscription(chatId, mode);
    };
    fetch->outcome = co_await settle(retryTransientApiCall<SubscriptionConfig>(clock, std::move(call), lifetime));
    phaseIfCurrent(port, generation, "config_fetch_settled");
    fetch->done.complete();
}

// The late answer of a fetch the path stopped waiting for: stored only while the account and the
// session's request generation are still those it was asked for; its failure changes nothing.
QCoro::Task<> refreshLate(std::shared_ptr<Fetch> fetch, UserStorageSource storageSource,
                          std::shared_ptr<SessionBearer> bearer, std::string chatId, std::int64_t bearerGeneration) {
    co_await fetch->done.wait();
    if (fetch->outcome.failed()) co_return;
    const SubscriptionConfig config = fetch->outcome.take();
    const std::shared_ptr<UserStorage> storage = co_await storageSource();
    if (storage->account().chatId() != chatId || bearer->generation() != bearerGeneration) {
        logLine(log_tags::kConfigFetchBoundV1, "the late answer belongs to an earlier account or session - not stored");
        co_return;
    }
    co_await storage->subscription().writeFor(config, chatId);
    logLine(log_tags::kConfigFetchBoundV1, "the late answer arrived and refreshed the stored config");
}

// Makes a new configuration around other JSON, keeping the mode and taking the current time as its
// time stamp.
SubscriptionConfig rebuilt(const SubscriptionConfig& config, std::shared_ptr<const Json> raw, Clock& clock) {
    return SubscriptionConfig::fromSingBox(std::move(raw), config.mode, clock.utcNow());
}

// Meant for points where this attempt has no core of its own to stop. After the core has started,
// connect checks isCurrent itself, because it must stop the core before throwing.
void requireCurrent(const AttemptPort& port, std::int64_t generation) {
    if (!port.isCurrent(generation)) throw AttemptSuperseded();
}

}  // namespace

SubscriptionConnect::SubscriptionConnect(SubscriptionConnectServices services) : _services(std::move(services)) {}

QCoro::Task<> SubscriptionConnect::connect(std::shared_ptr<AttemptPort> port, SubscriptionConnectRequest request) {
    // Reset first, so that an attempt failing before the core runs does not keep the true left by
    // an earlier one.
    _coreStarted = false;
    const std::int64_t generation = request.generation;
    const std::string fetchMode(subscriptionFetchParam(request.mode));

    co_await currentDeviceCapability();
    requireCurrent(*port, generation);
    port->setPhase("device_capability_resolved");

    const std::shared_ptr<UserStorage> storage = co_await _services.storage();
    requireCurrent(*port, generation);
    // Looked up by account and fetch parameter, not by mode: auto_ and vorn both ask for "vorn".
    const std::optional<SubscriptionConfig> cached = storage->subscription().readFor(request.chatId, fetchMode);
    logLine(log_tags::kConfigCacheV1, std::string("stored_smart_config=") + (cached ? "true" : "false"));

    // The failure is held back until the generation has been checked, so an overtaken attempt
    // neither clears the stored configuration nor reports an error of its own.
    Outcome<SubscriptionConfig> fetched = co_await settle(_subscription(port, request, cached));
    requireCurrent(*port, generation);
    SubscriptionConfig config;
    if (fetched.failed()) {
        config = co_await _afterFetchFailure(fetched.error(), request, cached);
    } else {
        config = fetched.take();
        const std::shared_ptr<UserStorage> current = co_await _services.storage();
        co_await writeOrLog(current->subscription().writeFor(config, request.chatId), "the fetched Smart config");
    }
    requireCurrent(*port, generation);

    port->setPhase("config_ready");
    // Asked only once a configuration is at hand, so a connect that has nothing to start shows no
    // permission request.
    if (!co_await port->ensureVpnPermission()) throw VpnPermissionDenied();
    requireCurrent(*port, generation);
    config = co_await _prepared(std::move(config));
    requireCurrent(*port, generation);

    const VpnState& previous = request.previous;
    // Stops the core of the previous mode when the fetch succeeded through it. request.previous is
    // a snapshot, so it still says connected if _subscription has already stopped the core, and
    // the stop is then issued again.
    if (previous.connection == ConnectionStatus::connected && previous.mode != request.mode) {
        co_await port->stopCore(std::nullopt);
        requireCurrent(*port, generation);
    }
    const std::shared_ptr<const Json> applied = QaFaults::applyToSmartConfig(config.raw);
    // The pointers are compared, not the contents: the same pointer means the JSON was not
    // replaced and nothing has to be rebuilt.
    if (applied != config.raw) config = rebuilt(config, applied, *_services.clock);

    co_await _start(port, config);
    // By now the core runs on this attempt's behalf, so throwing alone would leave it running with
    // a configuration nobody asks for any more.
    if (!port->isCurrent(generation)) {
        co_await port->stopCore(std::nullopt);
        throw AttemptSuperseded();
    }

    const std::shared_ptr<SubscriptionProofGate> gate = _services.gate;
    const bool proven = co_await gate->proven(request.mode);
    if (!port->isCurrent(generation)) {
        co_await port->stopCore(std::nullopt);
        throw AttemptSuperseded();
    }
    if (!proven) {
        // The core is stopped before the text is awaited, so an unproven tunnel does not stay up
        // while the message is worked out.
        co_await port->stopCore(std::string("full_datapath_unverified"));
        const std::string text = co_await gate->unprovenText();
        // Status 0 marks a failure found on this side; it is still a status, unlike an empty one.
        throw ApiException(text, {.statusCode = 0});
    }

    // Only a proven tunnel becomes the mode the next start restores. The tunnel runs whatever the
    // store does, so a failed write is logged rather than failing it.
    if (!request.automatic) {
        const std::shared_ptr<UserStorage> current = co_await _services.storage();
        const Outcome<void> stored = co_await settle(current->preferences().setLastMode(std::string(token(request.mode))));
        if (stored.failed()) {
            logLine(log_tags::kConnectTraceV1, "the last mode could not be stored: " + describeException(stored.error()));
        }
        requireCurrent(*port, generation);
    }
    port->publishConnected(std::move(config));
}

// The task and the caller both own the Fetch, so a caller that stops waiting neither cancels the
// request nor leaves the task writing to freed memory.
std::shared_ptr<Fetch> SubscriptionConnect::_startFetch(std::shared_ptr<AttemptPort> port,
                                                        SubscriptionConnectRequest request) {
    auto fetch = std::make_shared<Fetch>();
    spawn(runFetch(fetch, port, _services.clock, _services.api, request.chatId,
                   std::string(subscriptionFetchParam(request.mode)), request.generation, _services.lifetime),
          "subscription fetch");
    return fetch;
}

// Returns the live configuration or throws. Without a mode change there is one fetch and one
// bounded wait. With one, the waits can add up to kCrossModeWait, kCrossModePause and twice the
// bound, besides the time the core takes to stop, and the two fetches can make up to six calls
// between them.
QCoro::Task<SubscriptionConfig> SubscriptionConnect::_subscription(std::shared_ptr<AttemptPort> port,
                                                                   SubscriptionConnectRequest request,
                                                                   std::optional<SubscriptionConfig> cached) {
    const std::shared_ptr<Clock> clock = _services.clock;
    const Clock::Duration bound = cached ? kBoundWithCopy : kBoundWithoutCopy;
    const std::string seconds = wholeSeconds(bound);
    const VpnState& previous = request.previous;
    // Connected in gamingFirst and asking for vorn is a cross-mode connect; asking for gamingFirst
    // again, or starting while disconnected, is not.
    const bool crossMode = previous.connection == ConnectionStatus::connected && previous.mode != request.mode &&
                           previous.mode != VpnMode::off;

    if (!crossMode) {
        // Read before the request goes out, so a session that changes while it is under way is
        // noticed when a late answer arrives.
        const std::int64_t bearerGeneration = _services.bearer->generation();
        const std::shared_ptr<Fetch> fetch = _startFetch(port, request);
        if (!co_await fetch->done.waitFor(*clock, bound)) {
            logLine(log_tags::kConfigFetchBoundV1,
                    "live config fetch exceeded " + seconds + "s (" +
                        (cached ? "a stored config is available" : "nothing stored") + ") - not waiting further");
            // The attempt can go on with the stored copy while this task waits for the answer,
            // without a time limit, and renews the copy for a later connect.
            if (cached) {
                spawn(refreshLate(fetch, _services.storage, _services.bearer, request.chatId, bearerGeneration),
                      "late subscription refresh");
            }
            throw ApiException("config fetch exceeded " + seconds + "s", {.statusCode = 0});
        }
        // take throws the stored failure if the fetch failed, which connect passes to
        // _afterFetchFailure.
        co_return fetch->outcome.take();
    }

    // The first fetch may run through the outgoing tunnel; past a short wait the tunnel goes and
    // the same request gets its chance on the open network.
    const std::shared_ptr<Fetch> first = _startFetch(port, request);
    bool settled = co_await first->done.waitFor(*clock, kCrossModeWait);
    // A quick answer returns with the old tunnel still up; connect takes it down later, once
    // permission is given and the configuration is prepared.
    if (settled && !first->outcome.failed()) co_return first->outcome.take();
    logLine(log_tags::kCrossModeFetchBoundV2, std::string("fetch through the outgoing tunnel ") +
                                                  (settled ? "failed" : "exceeded the wait bound") +
                                                  " - tearing down, then reusing the in-flight request");
    co_await port->stopCore(std::nullopt);
    // The sleep reports false when the lifetime is cancelled, which ends the attempt as superseded
    // and not as a failed fetch.
    if (!co_await clock->sleep(kCrossModePause, _services.lifetime)) throw AttemptSuperseded();
    requireCurrent(*port, request.generation);
    // Only a request still under way is waited for again. One that has already failed goes
    // straight to the second fetch.
    if (!settled) {
        settled = co_await first->done.waitFor(*clock, bound);
        if (settled && !first->outcome.failed()) co_return first->outcome.take();
    }
    logLine(log_tags::kCrossModeFetchBoundV3, "the outgoing-tunnel request did not settle within " + seconds +
                                                  "s - one clean-network attempt, then the cache");
    // The first request is not cancelled and may still be running, but its answer is no longer
    // used.
    const std::shared_ptr<Fetch> second = _startFetch(port, request);
    if (!co_await second->done.waitFor(*clock, bound)) {
        throw ApiException("cross-mode config fetch exceeded " + seconds + "s", {.statusCode = 0});
    }
    co_return second->outcome.take();
}

// Returns a configuration to use in place of the live one, or throws. Only an ApiException gets a
// substitute; any other failure leaves through the rethrow below and ends the connect. The
// exception is copied out of the handler because co_await is not allowed inside a catch block.
QCoro::Task<SubscriptionConfig> SubscriptionConnect::_afterFetchFailure(std::exception_ptr failure,
                                                                        SubscriptionConnectRequest request,
                                                                        std::optional<SubscriptionConfig> cached) {
    std::optional<ApiException> api;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        api = error;
    }
    const std::optional<int> status = api->statusCode();
    const std::string fetchMode(subscriptionFetchParam(request.mode));

    // A refusal must not be bypassed with a stored or packaged configuration. A plain 403 clears
    // the stored copy and is passed on with noAccess set. An invalid session keeps the copy,
    // though unused here, and passes on the backend's own message.
    if (api->sessionInvalid() || api->noAccess() || status == 403) {
        if (!api->sessionInvalid()) {
            const std::shared_ptr<UserStorage> storage = co_await _services.storage();
            co_await writeOrLog(storage->subscription().clear(), "the clearing of the stored Smart config");
        }
        logLine(log_tags::kConfigCacheGateV1,
                "the backend refused (" + statusText(status) + ") - the stored Smart config is not used");
        throw ApiException(api->sessionInvalid() ? api->message() : subscriptionFailureText(status),
                           {.statusCode = status,
                            .sessionInvalid = api->sessionInvalid(),
                            .noAccess = api->noAccess() || status == 403});
    }
    // Reached when the backend gave no refusal, for example after a status 500 or the status 0 of
    // an exceeded bound.
    if (cached) co_return *cached;

    const std::shared_ptr<FallbackConfig> fallback = _services.fallback;
    Outcome<SubscriptionConfig> packaged = co_await settle(fallback->load(fetchMode));
    if (packaged.failed()) {
        logLine(log_tags::kConfigCacheV1, "the packaged fallback is not usable: " + describeException(packaged.error()));
        // Reports the status of the failed fetch, since that is what stopped the connect; the
        // fallback's own error is only logged.
        throw ApiException(subscriptionFailureText(status), {.statusCode = status});
    }
    SubscriptionConfig config = packaged.take();
    const std::shared_ptr<UserStorage> storage = co_await _services.storage();
    // Stored under the account like a fetched configuration, so a later connect may find it as its
    // stored copy.
    co_await writeOrLog(storage->subscription().writeFor(config, request.chatId), "the packaged Smart config");
    co_return config;
}

// Adapts the configuration to this device before the start. An unreadable lite setting does not
// stop the connect.
QCoro::Task<SubscriptionConfig> SubscriptionConnect::_prepared(SubscriptionConfig config) {
    bool lite = false;
    Outcome<bool> liteMode = co_await settle(_services.liteMode());
    if (liteMode.failed()) {
        logLine(log_tags::kConnectTraceV1, "lite mode unknown, taken as off: " + describeException(liteMode.error()));
    } else {
        lite = liteMode.take();
    }
    SubscriptionConfig stripped = config.stripped(lite, _services.clock->utcNow());
    // A configuration with wgIni skips the sanitizer, which works on the sing-box JSON in raw.
    if (stripped.wgIni) co_return stripped;
    try {
        SingboxSanitizerResult sanitized = sanitizeVeltrixSingboxConfig(*stripped.raw);
        // Rebuilt only if the sanitizer changed something, so otherwise the time stamp set by
        // stripped stays.
        if (sanitized.stats.changed()) {
            stripped = rebuilt(stripped, std::make_shared<const Json>(std::move(sanitized.sanitizedConfig)),
                               *_services.clock);
        }
    } catch (const SingboxSanitizerException& error) {
        logLine(log_tags::kConnectTraceV1, "the subscription is started unsanitised: " + error.message());
    }
    co_return stripped;
}

// Starts the core and records the result in the failure history. On failure it stops the core,
// records the cause and rethrows the original error, so the caller sees why the start failed.
QCoro::Task<> SubscriptionConnect::_start(std::shared_ptr<AttemptPort> port, SubscriptionConfig config) {
    port->setPhase("core_start_issued");
    const std::shared_ptr<VpnCoreApi> core = _services.core;
    Outcome<void> started = co_await settle(core->start(config, kStartTimeout));
    if (started.failed()) {
        // The core goes first: a store that cannot record must neither keep an unconfirmed core
        // running nor take the place of the start failure.
        co_await port->stopCore(std::nullopt);
        const std::exception_ptr failure = started.error();
        const CoreStartFailureRecord record = classifyCoreStartFailure(describeException(failure));
        bool crash = record == CoreStartFailureRecord::coreCrash;
        // The error text alone cannot tell a timeout from a crash here, so the last core log
        // decides: a panic in it counts as a crash, while no panic or an unreadable log counts as
        // a timeout.
        if (record == CoreStartFailureRecord::startTimeoutOrCrash) {
            const std::shared_ptr<SubscriptionProofGate> gate = _services.gate;
            Outcome<bool> panic = co_await settle(gate->nativePanicInLastCoreLog());
            crash = !panic.failed() && panic.take();
        }
        // A refusal by the platform says nothing about the core, so it is kept out of the failure
        // history.
        if (record == CoreStartFailureRecord::nothing) {
            logLine(log_tags::kConsentClassV1,
                    "platform refused the tun; not engine history: " + failureTypeName(failure));
        } else {
            const std::shared_ptr<UserStorage> storage = co_await _services.storage();
            const Outcome<void> recorded = co_await settle(crash ? storage->failures().recordCoreCrash()
                                                                 : storage->failures().recordStartTimeout());
            if (recorded.failed()) {
                logLine(log_tags::kConnectTraceV1,
                        "the start failure could not be recorded: " + describeException(recorded.error()));
            }
        }
        std::rethrow_exception(failure);
    }
    // Set before the success is recorded, because the core is running whether or not the store
    // accepts the record.
    _coreStarted = true;
    port->setPhase("core_running");
    const std::shared_ptr<UserStorage> storage = co_await _services.storage();
    // A failed record is only logged: throwing here would report a failed start although the core
    // is up.
    const Outcome<void> recorded = co_await settle(storage->failures().recordSuccessfulStart());
    if (recorded.failed()) {
        logLine(log_tags::kConnectTraceV1, "the successful start could not be recorded: " +
                                               describeException(recorded.error()));
    }
}

const Provider<std::shared_ptr<SubscriptionConnect>> subscriptionConnectProvider{
    [](const ProviderRef&) -> std::shared_ptr<SubscriptionConnect> { return nullptr; }};

}  // namespace vx
