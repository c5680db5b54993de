#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/connection/state/vpn_mode.h"
#include "app/foundation/time/clock.h"

namespace vx {

// The controller's bookkeeping of mode requests: at most one apply in flight, at most one request
// waiting behind it, the numbers that tell requests and attempts apart, and the connect budget.
// It decides nothing about the connection itself. UI thread only.
class RequestQueue {
public:
    using Duration = Clock::Duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr Duration kConnectBudget = std::chrono::seconds(30);

    struct Waiting {
        VpnMode mode = VpnMode::off;
        bool automatic = false;
    };

    explicit RequestQueue(std::shared_ptr<Clock> clock);

    // A request of the user's (an automatic one is not counted).
    void noteUserRequest() { ++_userGeneration; }
    // Makes the running attempt obsolete: attempts handed an older generation are no longer current.
    void supersede() { ++_prepareGeneration; }

    // Starts an apply. A drained request (`continuation`) keeps the attempt id, and the deadline
    // when one is still open; any other request gets a new id and a fresh budget.
    void beginApply(bool continuation);
    // A retry inside the apply gets a whole budget of its own.
    void renewBudget() { _connectDeadline = _clock->monotonicNow() + kConnectBudget; }
    // The apply's own work is over: its budget closes. It stays in flight while a request waits.
    void closeBudget() { _connectDeadline.reset(); }
    // No request waits: the apply is over.
    void finishApply() { _applyInFlight = false; }

    // While an apply runs: whether a request may wait behind it. An automatic request never
    // displaces a waiting user's request.
    bool mayWait(bool automatic) const { return !(automatic && _waiting && !_waiting->automatic); }
    // The request waits behind the apply, replacing the one waiting.
    void wait(VpnMode mode, bool automatic) { _waiting = Waiting{mode, automatic}; }
    // Takes the waiting request (off when none) and ends the apply it waited behind.
    Waiting takeWaiting();

    bool applyInFlight() const { return _applyInFlight; }
    std::optional<VpnMode> pendingMode() const;
    std::int64_t attemptId() const { return _attemptId; }
    std::int64_t userGeneration() const { return _userGeneration; }
    std::int64_t prepareGeneration() const { return _prepareGeneration; }
    std::optional<TimePoint> connectDeadline() const { return _connectDeadline; }
    // What is left of the connect budget, between zero and `cap`; the whole cap with no deadline.
    Duration budgetLeft(Duration cap) const;

private:
    std::shared_ptr<Clock> _clock;
    bool _applyInFlight = false;
    std::optional<Waiting> _waiting;
    std::int64_t _attemptId = 0;
    std::int64_t _userGeneration = 0;
    std::int64_t _prepareGeneration = 0;
    std::optional<TimePoint> _connectDeadline;
};

}  // namespace vx
