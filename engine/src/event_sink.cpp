/*
 * Guards an event stream so that nothing is emitted after its end. Each emission checks closed_
 * and runs its hook under one mutex, so close() waits for a hook running on another thread, and
 * once it has returned no further event goes out. endOfStream() closes the sink itself, so a
 * second call sends nothing.
 */
#include "engine/event_sink.h"

namespace vx::engine {

void EventSink::success(const Value& event) {
    std::lock_guard lock(mutex_);
    if (!closed_)
        onSuccess(event);
}

void EventSink::success(const Value& event, std::function<void()> taken) {
    std::lock_guard lock(mutex_);
    // On a closed sink `taken` is destroyed without being called.
    if (!closed_)
        onTrackedSuccess(event, std::move(taken));
}

void EventSink::error(const std::string& code, const std::string& message, const Value& details) {
    std::lock_guard lock(mutex_);
    if (!closed_)
        onError(code, message, details);
}

void EventSink::endOfStream() {
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    closed_ = true;
    onEndOfStream();
}

bool EventSink::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void EventSink::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

} // namespace vx::engine
