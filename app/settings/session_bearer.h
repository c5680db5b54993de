#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/foundation/time/clock.h"
#include "app/foundation/async/completion_gate.h"
#include "app/foundation/async/listener_list.h"

namespace vx {

// Holds the session token for every backend client, the request generation that work for an
// account or session records to spot stale results, and the gate that opens once the stored
// session has been restored at start-up. UI thread only.
class SessionBearer {
public:
    SessionBearer() = default;
    SessionBearer(const SessionBearer&) = delete;
    SessionBearer& operator=(const SessionBearer&) = delete;

    // The process-wide holder.
    static const std::shared_ptr<SessionBearer>& instance();

    std::int64_t generation() const { return _generation; }
    const std::optional<std::string>& token() const { return _token; }
    bool restoreSettled() const { return _restore.completed(); }
    const std::optional<std::string>& unreadableReason() const { return _unreadable; }

    // Trims; an empty text clears the token. A changed token advances the generation. Always
    // settles the restore.
    void set(std::optional<std::string> token);
    void invalidateRequests();
    // `unreadable` names why the restore could not read the stored account ("storage"); it is
    // kept only while no token is held.
    void markRestoreSettled(std::optional<std::string> unreadable = std::nullopt);

    // Completes once the restore has settled (at once when it has).
    QCoro::Task<> restored() const;
    // The same, bounded; false when `limit` ran out first.
    QCoro::Task<bool> restored(Clock& clock, Clock::Duration limit) const;

    // Told after every advance of the generation.
    [[nodiscard]] Subscription addListener(std::function<void()> listener);

private:
    std::int64_t _generation = 0;
    std::optional<std::string> _token;
    std::optional<std::string> _unreadable;
    CompletionGate _restore;
    ListenerList<> _listeners;
};

}  // namespace vx
