#include "tests/support/fake_core_host.h"

#include <algorithm>
#include <cctype>

#include "engine/event_channel.h"
#include "engine/method_channel.h"

namespace vx::test {
namespace {

using engine::Value;
using engine::ValueMap;

constexpr const char* kCoreChannel = "veltrix.vpn/core";
constexpr const char* kEventsChannel = "veltrix.vpn/events";

bool loggedStopCause(const std::string& cause) {
    static const std::set<std::string> kLogged{"user", "recovery", "automatic", "full_start_failed",
                                               "full_datapath_unverified"};
    return kLogged.count(cause) != 0;
}

bool healthNoteAccepted(const std::string& note) {
    if (note.empty() || note.size() > 240) {
        return false;
    }
    return std::all_of(note.begin(), note.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x80 && (std::isalnum(u) || std::string_view(" _=.:,()/-").find(c) != std::string_view::npos);
    });
}

}  // namespace

FakeCoreHost::FakeCoreHost(VirtualClock& clock, engine::BinaryMessenger& hostSide)
    : _clock(clock), _hostSide(hostSide) {
    engine::MethodChannel(_hostSide, kCoreChannel)
        .setMethodCallHandler([this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            _handle(call, Result(std::move(result)));
        });
    engine::EventChannel(_hostSide, kEventsChannel)
        .setStreamHandler({[this](const Value&, std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::MethodError> {
                               _sink = std::move(sink);
                               return std::nullopt;
                           },
                           [this](const Value&) -> std::optional<engine::MethodError> {
                               _sink.reset();
                               return std::nullopt;
                           }});
}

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

void FakeCoreHost::raise(const std::string& state, const std::string& message) {
    _raised.push_back(state + ": " + message);
    if (_sink) {
        _sink->success(Value(ValueMap{{Value("state"), Value(state)}, {Value("message"), Value(message)}}));
    }
}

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

void FakeCoreHost::coreReportsFatal() { raise("error", "VPN core reported a fatal error"); }

void FakeCoreHost::coreExits(int exitCode) {
    if (!_coreAlive) {
        return;
    }
    _coreAlive = false;
    _dnsRule = "none";
    if (_running) {
        raise(exitCode == 0 ? "idle" : "error", "sing-box exited code=" + std::to_string(exitCode));
        raise("network_lost", "state query");
    }
}

void FakeCoreHost::networkChanged(bool resumedFromSleep) {
    if (running()) {
        raise("network_lost", "state query");
    } else {
        raise("network_restored", resumedFromSleep ? "Windows resumed" : "physical network changed");
    }
}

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
    if (method == "start") {
        _start(call.arguments, std::move(result));
    } else if (method == "stop") {
        _stop(std::move(result));
    } else if (method == "prepare") {
        result->success(prepareAnswer ? Value(*prepareAnswer) : Value());
    } else if (method == "isOurVpnRunning") {
        result->success(Value(running()));
    } else if (method == "queryVpnState") {
        const bool ours = running();
        result->success(Value(ours));
        if (ours) {
            raise("network_lost", "state query");
        }
    } else if (method == "dnsPolicyState") {
        result->success(Value(_dnsRule));
    } else if (method == "logPath") {
        result->success(Value(_logPath));
    } else if (method == "registeredBrowsers") {
        result->success(Value(engine::ValueList{}));
    } else if (method == "noteStopCause") {
        _noteStopCause(call.arguments);
        result->success();
    } else if (method == "noteHealth") {
        _noteHealth(call.arguments);
        result->success();
    } else {
        result->notImplemented();
    }
}

void FakeCoreHost::_start(const Value& arguments, Result result) {
    const std::string* config = arguments.getIf<std::string>();
    if (!config) {
        result->error("bad_payload", "expected JSON config string");
        return;
    }
    if (_running) {
        result->error("start_failed", "already running");
        return;
    }
    std::vector<std::pair<std::string, std::string>> events;
    if (_processHeld) {
        events.push_back({"stopping", ""});
        events.push_back({"idle", ""});
        _processHeld = false;
    }
    events.push_back({"starting", "preparing protected configuration pipe"});
    const StartScript script = start;
    if (!script.failure) {
        _configs.push_back(*config);
        ++_generation;
        _running = true;
        _coreAlive = true;
        _processHeld = true;
        _logPath = "/fake/data/logs/singbox-2026-01-01_00-00-00.log";
        events.push_back({"starting", "pid=4242"});
    }
    const std::int64_t generation = _generation;
    // Events raised during the call reach the application after the call's reply.
    auto answer = [this, result, events, script, generation] {
        if (script.failure) {
            result->error("start_failed", *script.failure);
        } else {
            result->success(Value(true));
        }
        for (const auto& [state, message] : events) {
            raise(state, message);
        }
        if (script.failure) {
            raise("error", *script.failure);
        } else if (script.runningAfter) {
            _timers.push_back(_clock.singleShot(*script.runningAfter, [this, generation] { _reportRunning(generation); }));
        }
    };
    if (script.replyAfter == Duration::zero()) {
        answer();
    } else {
        _timers.push_back(_clock.singleShot(script.replyAfter, answer));
    }
}

void FakeCoreHost::_reportRunning(std::int64_t generation) {
    if (generation == _generation && _running && _coreAlive) {
        raise("running", "sing-box up");
        _dnsRule = dnsRuleWhenRunning;
    }
}

void FakeCoreHost::_stop(Result result) {
    _sessionLog.push_back("[stop_request] method_channel");
    _running = false;
    _dnsRule = "none";
    const bool held = std::exchange(_processHeld, false);
    _coreAlive = false;
    result->success(Value(true));
    if (held) {
        raise("stopping", "");
        raise("idle", "");
    }
}

void FakeCoreHost::_noteStopCause(const Value& arguments) {
    const Value* cause = arguments.find("cause");
    const Value* action = arguments.find("action");
    if (cause && cause->isString() && loggedStopCause(cause->as<std::string>()) && action && action->isInt32()) {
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
