/*
 * Drives the native core over two host channels: commands and queries go out on the method
 * channel, and the core's state comes back on the event channel. A start ties the two together: it
 * subscribes to the events, sends the configuration and suspends on a shared StartWait until the
 * host has replied and an event has settled the matter, or until the time limit has passed. The
 * host is asked for events when the broadcast stream gets its first listener, and what arrives is
 * parsed before it is delivered. Replies, events and timers meet on one thread, so the shared wait
 * has no lock.
 */
#include "app/core_client/vpn_core.h"

#include <coroutine>
#include <limits>
#include <sstream>

#include "app/foundation/channel/channel_call.h"
#include "app/core_client/health_note.h"
#include "app/dormant/observability.h"
#include "app/tunnel_config/windows/windows_singbox_config.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/log.h"
#include "contract/core_channel.h"
#include "contract/events_channel.h"

namespace vx {
namespace {

using engine::MethodOutcome;
using engine::Value;
using engine::ValueList;
using engine::ValueMap;

constexpr const char* kUnsupportedAccess = "This access type is not supported on Windows";
// Stands in for the message of an error event that carries none.
constexpr const char* kNativeReportedError = "native reported error";
constexpr const char* kPermissionRevoked = "VPN permission revoked";

// An error from the host counts here too, so a caller that needs to tell one error code from the
// rest, as sessionLog does, must look at it before asking this.
bool answeredWithoutValue(const MethodOutcome& outcome) {
    return outcome.kind == MethodOutcome::Kind::NotImplemented || outcome.kind == MethodOutcome::Kind::MissingHandler ||
           outcome.kind == MethodOutcome::Kind::Error;
}

// A call whose failure the client answers for itself (a query's default, a dropped note): the
// failure goes no further than this line.
void logAnsweredFailure(const engine::MethodChannel& channel, const std::string& method, MethodOutcome outcome,
                        std::string_view answered) {
    // The exception is built only for its text and is not thrown.
    const ChannelCallException failure(channel.name(), method, std::move(outcome));
    logLine(log_tags::kTaskErrorV1, "core call " + std::string(failure.what()) + "; " + std::string(answered));
}

// What a value says as text: strings as they are, numbers and bools in their usual spelling.
std::string textOf(const Value& value) {
    if (const auto* text = value.getIf<std::string>()) {
        return *text;
    }
    if (const auto* flag = value.getIf<bool>()) {
        return *flag ? "true" : "false";
    }
    if (const auto* number = value.getIf<int32_t>()) {
        return std::to_string(*number);
    }
    if (const auto* number = value.getIf<int64_t>()) {
        return std::to_string(*number);
    }
    if (const auto* number = value.getIf<double>()) {
        // The stream's default precision keeps six significant digits: 2.5 stays "2.5", where
        // std::to_string would give "2.500000", and 1234567.0 becomes "1.23457e+06".
        std::ostringstream out;
        out << *number;
        return out.str();
    }
    return value.toDebugString();
}

// Throws std::invalid_argument for a reply of another kind; none counts as false.
bool boolReply(const Value& value) { return value.isNull() ? false : value.as<bool>(); }

// One start's meeting point: the host's reply, the confirming event and the time limit.
struct StartWait {
    explicit StartWait(std::shared_ptr<Clock> clock) : clock(std::move(clock)) {}

    std::shared_ptr<Clock> clock;  // a late reply may land after the client is gone
    bool replied = false;
    std::exception_ptr replyFailure;
    bool confirmed = false;  // "running", or a failing event
    std::exception_ptr confirmationFailure;
    bool timedOut = false;
    // Set only while the start is suspended; empty before that and again once it has been resumed.
    std::coroutine_handle<> waiter;
    TimerHandle resumeSoon;

    // A good reply alone is not enough, since the core must also report that it runs. A failed
    // reply ends the wait at once, while a failing event that comes before the reply still waits
    // for the reply or the limit.
    bool done() const { return timedOut || (replied && (replyFailure || confirmed)); }

    void confirm(std::exception_ptr failure) {
        // The first deciding event wins: an error followed by "running" stays a failure.
        if (confirmed) {
            return;
        }
        confirmed = true;
        confirmationFailure = std::move(failure);
    }

    // Resumes the start after the current delivery has reached every listener.
    static void wake(const std::shared_ptr<StartWait>& self) {
        // A wait that is settled before the start has suspended has no waiter yet, and await_ready
        // then sees that it is done. An active timer means a resume is already on its way, so a
        // second trigger adds nothing.
        if (!self->done() || !self->waiter || self->resumeSoon.active()) {
            return;
        }
        // The wait owns this timer's handle, so the callback refers back to the wait weakly and
        // forms no ownership cycle.
        self->resumeSoon = self->clock->singleShot(Clock::Duration::zero(), [weak = std::weak_ptr<StartWait>(self)] {
            if (const auto wait = weak.lock()) {
                // The handle is taken out before resuming, so one suspension cannot be resumed
                // twice, and the locked pointer keeps the wait alive while the start runs on.
                if (const auto resumed = std::exchange(wait->waiter, {})) {
                    resumed.resume();
                }
            }
        });
    }
};

class StartWaitAwaiter {
public:
    explicit StartWaitAwaiter(std::shared_ptr<StartWait> wait) : _wait(std::move(wait)) {}
    // True when the reply and the event both came in while the start was still being sent;
    // suspending then would leave nobody to wake it before the limit.
    bool await_ready() const noexcept { return _wait->done(); }
    void await_suspend(std::coroutine_handle<> waiter) { _wait->waiter = waiter; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<StartWait> _wait;
};

// Listens to the core's events on behalf of one start. It holds the wait weakly, so it does
// nothing once that start and its reply callback have let go of the wait.
class ConfirmStart {
public:
    explicit ConfirmStart(std::weak_ptr<StartWait> wait) : _wait(std::move(wait)) {}
    void operator()(const VpnCoreEvent& event) const {
        const auto wait = _wait.lock();
        if (!wait || wait->confirmed) {
            return;
        }
        switch (event.state) {
            case VpnCoreState::running:
                wait->confirm(nullptr);
                break;
            case VpnCoreState::error:
                wait->confirm(std::make_exception_ptr(VpnCoreException(event.message.value_or(kNativeReportedError))));
                break;
            case VpnCoreState::revoked:
                wait->confirm(std::make_exception_ptr(VpnCoreException(event.message.value_or(kPermissionRevoked))));
                break;
            // Passing states such as starting or verifying decide nothing, so the start goes on
            // waiting.
            default:
                return;
        }
        StartWait::wake(wait);
    }

private:
    std::weak_ptr<StartWait> _wait;
};

std::string timeoutMessage(Clock::Duration timeout) {
    // The cast drops fractions of a second: a limit of 2500 ms reads "within 2s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return "native did not confirm running within " + std::to_string(seconds) + "s";
}

}  // namespace

VpnCore::VpnCore(engine::BinaryMessenger& messenger, std::shared_ptr<Clock> clock, CoreConfigAddresses addresses)
    : _methods(messenger, std::string(contract::core::kChannel)),
      _hostEvents(messenger, std::string(contract::events::kChannel)),
      _clock(std::move(clock)),
      _addresses(std::move(addresses)) {
    // The callback holds a plain pointer to this client and runs on the first subscription, so the
    // client must still exist at that moment.
    _broadcast = std::make_shared<VpnCoreEventStream>([this] { _listenToHost(); });
}

void VpnCore::_listenToHost() {
    // The host listener must not keep the stream alive; an event that arrives after the stream has
    // gone is dropped.
    std::weak_ptr<VpnCoreEventStream> broadcast = _broadcast;
    engine::EventChannel::Listener listener;
    listener.onEvent = [broadcast](const Value& value) {
        const auto stream = broadcast.lock();
        if (!stream) {
            return;
        }
        const VpnCoreEvent event = _parseEvent(value);
        // The breadcrumb is left before delivery, so it precedes whatever the listeners do in
        // answer to the event.
        Observability::addVpnBreadcrumb(event.message, stateName(event.state));
        stream->deliver(event);
    };
    // The channel's own errors are no events; only this line tells of them.
    listener.onError = [](const engine::MethodError& error) {
        logLine(log_tags::kTaskErrorV1, std::string("core events channel error ") + error.code + " " + error.message +
                                            "; no event delivered");
    };
    _hostEvents.listen(Value(), std::move(listener));
}

VpnCoreEvent VpnCore::_parseEvent(const Value& value) {
    if (!value.isMap()) {
        return {VpnCoreState::error, "malformed event"};
    }
    const Value* state = value.find(contract::events::kStateKey);
    const Value* message = value.find(contract::events::kMessageKey);
    VpnCoreEvent event;
    // A missing or null state becomes an error, yet the message is still read, so such an event
    // can say what went wrong. A state that is not a string is turned into text and looked up like
    // the others.
    event.state = state && !state->isNull() ? vpnCoreStateFromNative(textOf(*state)) : VpnCoreState::error;
    if (message && !message->isNull()) {
        event.message = textOf(*message);
    }
    return event;
}

// Sends the configuration and waits for the outcome. The caller's config is read only before the
// first suspension, so it need not live until the start completes.
QCoro::Task<> VpnCore::start(const SubscriptionConfig& config, Duration timeout) {
    Observability::addVpnCommandBreadcrumb("start", config.mode);
    // Refused before anything is subscribed or sent, so the host never hears of such a start.
    if (config.wgIni) {
        throw VpnCoreException(kUnsupportedAccess);
    }
    const std::string json = canonicalJson(windowsSingboxConfig(config.raw ? *config.raw : Json(), _addresses));

    const auto wait = std::make_shared<StartWait>(_clock);
    // Subscribing comes before sending because the host may report "running" ahead of its reply,
    // and an event without a listener is lost.
    Subscription confirmation = _broadcast->listen(ConfirmStart(wait));
    // The limit runs from the moment the start is sent, so a slow reply cannot stretch it.
    TimerHandle limit = _clock->singleShot(timeout, [weak = std::weak_ptr<StartWait>(wait)] {
        if (const auto self = weak.lock()) {
            self->timedOut = true;
            StartWait::wake(self);
        }
    });
    // The callback owns a share of the wait and a copy of the channel name, so a reply that lands
    // after the limit, or after the client has gone, still finds valid data and touches no member.
    _methods.invokeMethod(std::string(contract::core::kStart), Value(json), [wait, channel = _methods.name()](MethodOutcome outcome) {
        wait->replied = true;
        if (!outcome.ok()) {
            wait->replyFailure = std::make_exception_ptr(ChannelCallException(channel, std::string(contract::core::kStart), std::move(outcome)));
        }
        StartWait::wake(wait);
    });

    StartWaitAwaiter settled(wait);
    co_await settled;
    confirmation.cancel();
    limit.cancel();

    // The order decides which failure the caller sees: a failed reply comes first, then a failing
    // event, and the time-out only when neither explains the end.
    if (wait->replied && wait->replyFailure) {
        std::rethrow_exception(wait->replyFailure);
    }
    // After a time-out without a reply, a failing event is still reported as itself, but "running"
    // without a reply falls through to the time-out. If the limit passes just after reply and
    // "running" have both arrived, the start still succeeds.
    if (wait->confirmed && (wait->replied || wait->confirmationFailure)) {
        if (wait->confirmationFailure) {
            std::rethrow_exception(wait->confirmationFailure);
        }
        co_return;
    }
    throw VpnCoreException(timeoutMessage(timeout));
}

QCoro::Task<> VpnCore::stop() {
    Observability::addVpnCommandBreadcrumb("stop");
    co_await callChannelMethod(_methods, std::string(contract::core::kStop), Value());
}

// Sends the same host command as an ordinary stop and leaves the same breadcrumb.
QCoro::Task<> VpnCore::stopForRecovery() { co_await stop(); }

// Goes past _query on purpose of its result: a channel failure reaches the caller instead of
// turning into false, which here means a false or null reply.
QCoro::Task<bool> VpnCore::prepare() { co_return boolReply(co_await callChannelMethod(_methods, std::string(contract::core::kPrepare), Value())); }

QCoro::Task<std::optional<Value>> VpnCore::_query(std::string method, Value arguments) {
    MethodOutcome outcome = co_await invokeChannelMethod(_methods, method, std::move(arguments));
    if (answeredWithoutValue(outcome)) {
        logAnsweredFailure(_methods, method, std::move(outcome), "answered with the default");
        co_return std::nullopt;
    }
    // A successful null reply comes back as a filled optional that holds a null value, so callers
    // have to check for both.
    co_return std::move(outcome.value);
}

QCoro::Task<bool> VpnCore::isOurVpnRunning() {
    const std::optional<Value> reply = co_await _query(std::string(contract::core::kIsOurVpnRunning));
    // False also covers a host that did not answer, so it does not prove that the VPN is down. A
    // reply that is neither null nor a bool throws.
    co_return reply ? boolReply(*reply) : false;
}

QCoro::Task<bool> VpnCore::queryVpnState() {
    const std::optional<Value> reply = co_await _query(std::string(contract::core::kQueryVpnState));
    co_return reply ? boolReply(*reply) : false;
}

QCoro::Task<std::string> VpnCore::dnsPolicyState() {
    const std::optional<Value> reply = co_await _query(std::string(contract::core::kDnsPolicyState));
    if (!reply || reply->isNull()) {
        co_return "unknown";
    }
    co_return reply->as<std::string>();
}

// Keeps only the path; a caller that wants the reason for a missing log asks sessionLog.
QCoro::Task<std::optional<std::string>> VpnCore::logPath() { co_return (co_await sessionLog()).path; }

QCoro::Task<SessionLogAnswer> VpnCore::sessionLog() {
    const std::string method(contract::core::kLogPath);
    MethodOutcome outcome = co_await invokeChannelMethod(_methods, method, Value());
    // This must come before the general check, which would treat the error as a channel failure,
    // log it and lose the host's explanation.
    if (outcome.kind == MethodOutcome::Kind::Error && outcome.error.code == contract::core::kNoSessionLog) {
        co_return SessionLogAnswer{std::nullopt, outcome.error.message};
    }
    if (answeredWithoutValue(outcome)) {
        logAnsweredFailure(_methods, method, std::move(outcome), "answered with the default");
        co_return SessionLogAnswer{};
    }
    if (outcome.value.isNull()) co_return SessionLogAnswer{};
    const std::string& path = outcome.value.as<std::string>();
    // An empty path counts as no log, like a null reply, and gives no reason.
    if (path.empty()) co_return SessionLogAnswer{};
    co_return SessionLogAnswer{path, std::nullopt};
}

QCoro::Task<std::optional<std::string>> VpnCore::windowsFolder() {
    const std::optional<Value> reply = co_await _query(std::string(contract::core::kWindowsFolder));
    if (!reply || reply->isNull()) {
        co_return std::nullopt;
    }
    const std::string& folder = reply->as<std::string>();
    co_return folder.empty() ? std::nullopt : std::optional<std::string>(folder);
}

QCoro::Task<std::optional<std::vector<std::string>>> VpnCore::registeredBrowsers() {
    const std::optional<Value> reply = co_await _query(std::string(contract::core::kRegisteredBrowsers));
    // No list at all gives none, while a list without strings gives an empty result, so callers
    // can tell "cannot say" from "nothing found".
    const ValueList* items = reply ? reply->getIf<ValueList>() : nullptr;
    if (!items) {
        co_return std::nullopt;
    }
    std::vector<std::string> paths;
    for (const Value& item : *items) {
        // Entries of another kind are skipped, so one odd entry does not cost the rest.
        if (const std::string* path = item.getIf<std::string>()) {
            paths.push_back(*path);
        }
    }
    co_return paths;
}

QCoro::Task<> VpnCore::noteStopCause(std::string cause, std::int64_t actionId) {
    // The standard codec's integer: 32 bits whenever the number fits, which the host insists on.
    const bool fits = actionId >= std::numeric_limits<int32_t>::min() && actionId <= std::numeric_limits<int32_t>::max();
    // For example, 5 goes out as 32 bits, while 2147483648, one above the largest 32-bit value,
    // goes out as 64.
    const Value action = fits ? Value(static_cast<int32_t>(actionId)) : Value(actionId);
    MethodOutcome outcome = co_await invokeChannelMethod(
        _methods, std::string(contract::core::kNoteStopCause),
        Value(ValueMap{{Value(std::string(contract::core::kCauseKey)), Value(std::move(cause))},
                       {Value(std::string(contract::core::kActionKey)), action}}));
    // A lost note is only logged, so noting a cause cannot make the stop it belongs to fail on a
    // channel error.
    if (!outcome.ok()) {
        logAnsweredFailure(_methods, std::string(contract::core::kNoteStopCause), std::move(outcome), "note dropped");
    }
}

QCoro::Task<> VpnCore::noteHealth(std::string note) {
    // The text is cleaned here, so callers may pass any note without knowing the host's character
    // rules.
    MethodOutcome outcome = co_await invokeChannelMethod(_methods, std::string(contract::core::kNoteHealth), Value(sanitizeHealthNote(note)));
    if (!outcome.ok()) {
        logAnsweredFailure(_methods, std::string(contract::core::kNoteHealth), std::move(outcome), "note dropped");
    }
}

// This and the two methods below answer with constants and send nothing to the host.
QCoro::Task<bool> VpnCore::openVpnSettings() { co_return false; }

QCoro::Task<std::optional<PoolGroupHealth>> VpnCore::poolGroupHealth(std::string) { co_return std::nullopt; }

// A negative number cannot be mistaken for a real count of zero.
QCoro::Task<int> VpnCore::liveTransportCount() { co_return -1; }

const Provider<std::shared_ptr<VpnCoreApi>> vpnCoreProvider{
    [](const ProviderRef& ref) -> std::shared_ptr<VpnCoreApi> {
        // Reading the messenger throws std::logic_error while its provider has not been
        // overridden, so the override must come before the first use of this client.
        return std::make_shared<VpnCore>(*ref.read(appMessengerProvider), ref.read(clockProvider));
    }};

}  // namespace vx
