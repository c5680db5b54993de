/*
 * Plays the host's core and event channels from a few flags and the test's script. A call enters
 * through _handle, where a reply fixed by the test wins over the built-in behaviour, and events
 * leave through the sink that the listening application handed over. _running, _coreAlive and
 * _processHeld are separate because an exit ends the core without a stop request, and the later
 * stop still has to release the held process. Delays run on the virtual clock, so a late reply or
 * report arrives only when the test advances it.
 */
#include "tests/support/fake_core_host.h"

#include <algorithm>

#include "contract/channel_errors.h"
#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"

namespace vx::test {
namespace {

namespace core = contract::core;
namespace events = contract::events;
using engine::Value;
using engine::ValueMap;

const std::string kCoreChannel(core::kChannel);
const std::string kEventsChannel(events::kChannel);

bool loggedStopCause(const std::string& cause) {
    return std::find(core::kLoggedStopCauses.begin(), core::kLoggedStopCauses.end(), cause) !=
           core::kLoggedStopCauses.end();
}

// The limit counts bytes, and one refused character rejects the whole note. The cast keeps bytes
// above 0x7F from turning negative where char is signed.
bool healthNoteAccepted(const std::string& note) {
    if (note.empty() || note.size() > core::kMaxHealthNoteBytes) {
        return false;
    }
    return std::all_of(note.begin(), note.end(),
                       [](char c) { return core::isHealthNoteCharacter(static_cast<unsigned char>(c)); });
}

Value text(std::string_view value) { return Value(std::string(value)); }

}  // namespace

FakeCoreHost::FakeCoreHost(VirtualClock& clock, engine::BinaryMessenger& hostSide)
    : _clock(clock), _hostSide(hostSide) {
    engine::MethodChannel(_hostSide, kCoreChannel)
        .setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            // The result becomes shared because a delayed start or stop copies it into a timer
            // callback and answers it later.
            _handle(call, Result(std::move(result)));
        });
    engine::EventChannel(_hostSide, kEventsChannel)
        .setStreamHandler({[this](const Value&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::MethodError> {
                               // One sink is kept: a new listener replaces the former one, and
                               // cancelling drops it, after which events are recorded but not
                               // sent.
                               _sink = std::move(sink);
                               return std::nullopt;
                           },
                           [this](const Value&) -> std::optional<engine::MethodError> {
                               _sink.reset();
                               return std::nullopt;
                           }});
}

// Both handlers capture this, so they must be gone from the messenger before the object is; the
// messenger therefore has to outlive it.
FakeCoreHost::~FakeCoreHost() {
    removeCoreChannel();
    engine::EventChannel(_hostSide, kEventsChannel).setStreamHandler({});
}

void FakeCoreHost::removeCoreChannel() { engine::MethodChannel(_hostSide, kCoreChannel).setMethodCallHandler({}); }

std::vector<std::string> FakeCoreHost::methodsCalled() const {
    std::vector<std::string> methods;
    for (const Call& call : _calls) {
        methods.push_back(call.method);
    }
    return methods;
}

// Recording and the status change come before the sink check, so an event without a listener still
// shows in raisedEvents() and in the next "status" answer. An empty message is recorded as the
// state followed by ": ".
void FakeCoreHost::raise(std::string_view state, std::string_view message) {
    _raised.push_back(std::string(state) + ": " + std::string(message));
    _status = state;
    if (_sink) {
        _sink->success(Value(ValueMap{{text(events::kStateKey), text(state)},
                                      {text(events::kMessageKey), text(message)}}));
    }
}

// Recorded in its debug form, and _status stays as it was, since the value need not hold a state
// at all.
void FakeCoreHost::raiseValue(const Value& event) {
    _raised.push_back(event.toDebugString());
    if (_sink) {
        _sink->success(event);
    }
}

void FakeCoreHost::raiseChannelError() {
    if (_sink) {
        _sink->error("sink_error", "the host could not deliver an event");
    }
}

// Only the event is raised: the flags stay, so running() remains true until coreExits() or a stop.
void FakeCoreHost::coreReportsFatal() { raise(events::kError, "VPN core reported a fatal error"); }

// A repeated exit does nothing. _coreAlive falls before the events go out, so a listener that asks
// during them already hears "not running". _running and _processHeld stay set: a new start is
// answered "already running" until a stop clears them. Code 0 raises kIdle, code 1 raises kError,
// each followed by kNetworkLost.
void FakeCoreHost::coreExits(int exitCode) {
    if (!_coreAlive) {
        return;
    }
    _coreAlive = false;
    _dnsRule = core::kDnsRuleNone;
    if (_running) {
        raise(exitCode == 0 ? events::kIdle : events::kError,
              "sing-box exited code=" + std::to_string(exitCode));
        raise(events::kNetworkLost, events::kStateQueryMessage);
    }
}

// The flag matters only while the VPN is down; while it is up, both kinds of change raise the same
// event.
void FakeCoreHost::networkChanged(bool resumedFromSleep) {
    if (running()) {
        raise(events::kNetworkLost, events::kStateQueryMessage);
    } else {
        raise(events::kNetworkRestored, resumedFromSleep ? "Windows resumed" : "physical network changed");
    }
}

// The call is recorded first, so refused calls count too. A method named in several tables follows
// the order notImplemented, errorReplies, valueReplies. Such a reply skips the built-in behaviour:
// a "start" answered from valueReplies starts nothing.
void FakeCoreHost::_handle(const engine::MethodCall& call, Result result) {
    _calls.push_back({call.method, call.arguments});
    if (notImplemented.count(call.method) != 0) {
        result->notImplemented();
        return;
    }
    if (const auto failure = errorReplies.find(call.method); failure != errorReplies.end()) {
        result->error(failure->second.code, failure->second.message);
        return;
    }
    if (const auto value = valueReplies.find(call.method); value != valueReplies.end()) {
        result->success(value->second);
        return;
    }
    const std::string& method = call.method;
    if (method == core::kStart) {
        _start(call.arguments, std::move(result));
    } else if (method == core::kStop) {
        _stop(std::move(result));
    } else if (method == core::kPrepare) {
        result->success(prepareAnswer ? Value(*prepareAnswer) : Value());
    } else if (method == core::kStatus) {
        result->success(Value(_status));
    } else if (method == core::kIsOurVpnRunning) {
        result->success(Value(running()));
    } else if (method == core::kQueryVpnState) {
        // Read once, so that the reply and the event after it agree even if the reply leads to
        // another call.
        const bool ours = running();
        result->success(Value(ours));
        if (ours) {
            raise(events::kNetworkLost, events::kStateQueryMessage);
        }
    } else if (method == core::kDnsPolicyState) {
        result->success(Value(_dnsRule));
    } else if (method == core::kLogPath) {
        result->success(Value(_logPath));
    } else if (method == core::kWindowsFolder) {
        result->success(windowsFolder ? Value(*windowsFolder) : Value());
    } else if (method == core::kRegisteredBrowsers) {
        result->success(Value(engine::ValueList{}));
    } else if (method == core::kNoteStopCause) {
        _noteStopCause(call.arguments);
        result->success();
    } else if (method == core::kNoteHealth) {
        _noteHealth(call.arguments);
        result->success();
    } else {
        result->notImplemented();
    }
}

void FakeCoreHost::_start(const Value& arguments, Result result) {
    const std::string* config = arguments.getIf<std::string>();
    if (!config) {
        result->error(std::string(contract::kBadPayload), std::string(core::kConfigurationTextExpected));
        return;
    }
    if (_running) {
        result->error(std::string(core::kStartFailed), "already running");
        return;
    }
    // Collected here and raised in answer, because the reply has to come first.
    std::vector<std::pair<std::string, std::string>> raised;
    if (_processHeld) {
        raised.push_back({std::string(events::kStopping), ""});
        raised.push_back({std::string(events::kIdle), ""});
        _processHeld = false;
    }
    raised.push_back({std::string(events::kStarting), "preparing protected configuration pipe"});
    // A copy, so a test that changes the script while the reply is pending does not alter this
    // start.
    const StartScript script = start;
    if (!script.failure) {
        _configs.push_back(*config);
        ++_generation;
        // The flags change at once, not with the reply: under a replyAfter of 2 s, running() is
        // true during those 2 s.
        _running = true;
        _coreAlive = true;
        _processHeld = true;
        _logPath = "/fake/data/logs/singbox-2026-01-01_00-00-00.log";
        raised.push_back({std::string(events::kStarting), "pid=4242"});
    }
    const std::int64_t generation = _generation;
    // Events raised during the call reach the application after the call's reply.
    auto answer = [this, result, raised, script, generation] {
        if (script.failure) {
            result->error(std::string(core::kStartFailed), *script.failure);
        } else {
            result->success(Value(true));
        }
        for (const auto& [state, message] : raised) {
            raise(state, message);
        }
        // A failed start thus gives the error reply, then kStarting, then kError with the same
        // text.
        if (script.failure) {
            raise(events::kError, *script.failure);
        } else if (script.runningAfter) {
            // Counted from the reply: replyAfter 2 s and runningAfter 3 s report running 5 s after
            // the call.
            _timers.push_back(_clock.singleShot(*script.runningAfter, [this, generation] { _reportRunning(generation); }));
        }
    };
    if (script.replyAfter == Duration::zero()) {
        answer();
    } else {
        _timers.push_back(_clock.singleShot(script.replyAfter, answer));
    }
}

// Drops a report that has become stale. After start, stop, start, the first timer carries
// generation 1 while the current one is 2, so it stays silent although a core is running.
void FakeCoreHost::_reportRunning(std::int64_t generation) {
    if (generation == _generation && _running && _coreAlive) {
        raise(events::kRunning, "sing-box up");
        _dnsRule = dnsRuleWhenRunning;
    }
}

void FakeCoreHost::_stop(Result result) {
    // Until the timer fires nothing changes, and running() can still be true.
    if (stopReplyAfter > Duration::zero()) {
        _timers.push_back(_clock.singleShot(stopReplyAfter, [this, result] { _stopNow(result); }));
        return;
    }
    _stopNow(std::move(result));
}

void FakeCoreHost::_stopNow(Result result) {
    _sessionLog.push_back("[stop_request] method_channel");
    _running = false;
    _dnsRule = core::kDnsRuleNone;
    // Taken and cleared in one step, so the events come once per held process. A second stop is
    // logged and answered true without events; a stop after an exit still raises both.
    const bool held = std::exchange(_processHeld, false);
    _coreAlive = false;
    result->success(Value(true));
    if (held) {
        raise(events::kStopping, "");
        raise(events::kIdle, "");
    }
}

void FakeCoreHost::_noteStopCause(const Value& arguments) {
    const Value* cause = arguments.find(core::kCauseKey);
    const Value* action = arguments.find(core::kActionKey);
    // The type checks must precede as<>. A note that fails them is left out of the log, while
    // _handle still answers success.
    if (cause && cause->isString() && loggedStopCause(cause->as<std::string>()) && action && action->isInt32()) {
        // stopCauses() cuts the first 13 characters, the length of this prefix with its space, so
        // both must change together.
        _sessionLog.push_back("[stop_cause] " + cause->as<std::string>() + " action=" +
                              std::to_string(action->as<int32_t>()));
    }
}

void FakeCoreHost::_noteHealth(const Value& arguments) {
    if (const std::string* note = arguments.getIf<std::string>(); note && healthNoteAccepted(*note)) {
        _sessionLog.push_back("[health] " + *note);
    }
}

}  // namespace vx::test
