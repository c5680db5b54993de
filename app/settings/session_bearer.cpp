/*
 * Keeps one token in memory and announces its changes. set() normalises the text, advances the
 * generation through invalidateRequests() and then opens the gate on which both restored()
 * overloads wait.
 */
#include "app/settings/session_bearer.h"

#include "app/foundation/text/text_trim.h"

namespace vx {

const std::shared_ptr<SessionBearer>& SessionBearer::instance() {
    static const std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    return bearer;
}

void SessionBearer::set(std::optional<std::string> token) {
    std::optional<std::string> next;
    if (token) {
        std::string trimmed = trimmedText(*token);
        if (!trimmed.empty()) next = std::move(trimmed);
    }
    // Compared after trimming, so setting " abc " over "abc" leaves the generation and the
    // listeners alone.
    const bool changed = next != _token;
    if (changed) _token = std::move(next);
    if (_token) _unreadable.reset();
    // Comes after both fields are updated, so a listener that reads token() sees the new one.
    if (changed) invalidateRequests();
    markRestoreSettled();
}

void SessionBearer::invalidateRequests() {
    ++_generation;
    _listeners.notify();
}

void SessionBearer::markRestoreSettled(std::optional<std::string> unreadable) {
    // A late failure report cannot mark a session that already has a token.
    if (unreadable && !_token) _unreadable = std::move(unreadable);
    _restore.complete();
}

QCoro::Task<> SessionBearer::restored() const { return _restore.wait(); }

QCoro::Task<bool> SessionBearer::restored(Clock& clock, Clock::Duration limit) const {
    return _restore.waitFor(clock, limit);
}

Subscription SessionBearer::addListener(std::function<void()> listener) { return _listeners.add(std::move(listener)); }

}  // namespace vx
