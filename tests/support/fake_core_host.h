#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/time/virtual_clock.h"
#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "engine/binary_messenger.h"
#include "engine/event_sink.h"
#include "engine/method_codec.h"
#include "engine/method_result.h"

namespace vx::test {

// The native host's two core channels (contract/core_channel.h, events_channel.h), in process and
// on the virtual clock: what a test scripts (start answers, when the core reports "running",
// failure texts, the DNS rule) and what it raises on its own (fatal lines, exits, network
// changes). Like the host it answers every method of the contract, answers a call before it
// delivers the events that call raised, checks the arguments of the two notes before it logs
// them, and records every call.
class FakeCoreHost {
public:
    using Duration = Clock::Duration;

    struct StartScript {
        Duration replyAfter = Duration::zero();  // how long the host takes to answer "start"
        // After the reply; none: the core never reports that it started.
        std::optional<Duration> runningAfter = Duration::zero();
        // A failure inside the host: the error reply "start_failed" with this text, then an "error" event.
        std::optional<std::string> failure;
    };

    FakeCoreHost(VirtualClock& clock, engine::BinaryMessenger& hostSide);
    ~FakeCoreHost();
    FakeCoreHost(const FakeCoreHost&) = delete;
    FakeCoreHost& operator=(const FakeCoreHost&) = delete;

    // The script, changed by tests at any time.
    StartScript start;
    Duration stopReplyAfter = Duration::zero();  // how long the host takes to stop
    std::optional<bool> prepareAnswer = true;   // none: "prepare" answers with no value
    std::string dnsRuleWhenRunning{contract::core::kDnsRuleInstalled};
    std::optional<std::string> windowsFolder = "C:\\Windows";  // none: "windowsFolder" answers null
    std::set<std::string> notImplemented;        // methods answered "not implemented"
    std::map<std::string, engine::MethodError> errorReplies;  // methods answered with an error
    std::map<std::string, engine::Value> valueReplies;        // methods answered with this value

    // What the core does on its own.
    void raise(std::string_view state, std::string_view message);
    // Any value on the event channel, and the channel's own error notification.
    void raiseValue(const engine::Value& event);
    void raiseChannelError();
    void coreReportsFatal();
    void coreExits(int exitCode);
    void networkChanged(bool resumedFromSleep);
    // No handler at all on the core channel from now on.
    void removeCoreChannel();

    // What the host saw and did.
    struct Call {
        std::string method;
        engine::Value arguments;
    };
    const std::vector<Call>& calls() const { return _calls; }
    std::vector<std::string> methodsCalled() const;
    // The host's own session-log lines: "[stop_request] method_channel", "[stop_cause] user action=3",
    // "[health] ...".
    const std::vector<std::string>& sessionLog() const { return _sessionLog; }
    // The stop causes the host was told, in order ("user action=1").
    std::vector<std::string> stopCauses() const {
        std::vector<std::string> causes;
        for (const std::string& line : _sessionLog) {
            if (line.starts_with("[stop_cause] ")) causes.push_back(line.substr(13));
        }
        return causes;
    }
    // Every event raised, as "state: message", whether or not a listener got it.
    const std::vector<std::string>& raisedEvents() const { return _raised; }
    const std::vector<std::string>& startedConfigs() const { return _configs; }
    bool running() const { return _running && _coreAlive; }
    bool listening() const { return _sink != nullptr; }

private:
    using Result = std::shared_ptr<engine::MethodResult>;

    void _handle(const engine::MethodCall& call, Result result);
    void _start(const engine::Value& arguments, Result result);
    void _stop(Result result);
    void _stopNow(Result result);
    void _reportRunning(std::int64_t generation);
    void _noteStopCause(const engine::Value& arguments);
    void _noteHealth(const engine::Value& arguments);

    VirtualClock& _clock;
    engine::BinaryMessenger& _hostSide;
    std::shared_ptr<engine::EventSink> _sink;
    std::vector<TimerHandle> _timers;

    bool _running = false;      // the host's running flag
    bool _coreAlive = false;    // the core process has not ended
    bool _processHeld = false;  // a process handle is still held
    std::int64_t _generation = 0;
    std::string _dnsRule{contract::core::kDnsRuleNone};
    std::string _status{contract::events::kIdle};  // the last state raised
    std::string _logPath;

    std::vector<Call> _calls;
    std::vector<std::string> _sessionLog;
    std::vector<std::string> _raised;
    std::vector<std::string> _configs;
};

}  // namespace vx::test
