#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "engine/value.h"

namespace vx::engine {

// Where a stream's producer puts its events. Callable from any thread; calls are serialised, and
// after endOfStream(), or once the listener has cancelled, nothing more is sent.
class EventSink {
public:
    virtual ~EventSink() = default;

    void success(const Value& event);
    // The same, and `taken` then runs on this end's runner once the listening end has handled the
    // event; never inside this call. It does not run when the stream has ended or the messenger
    // has gone before the event left.
    void success(const Value& event, std::function<void()> taken);
    void error(const std::string& code, const std::string& message, const Value& details = {});
    void endOfStream();

    bool closed() const;

protected:
    virtual void onSuccess(const Value& event) = 0;
    // Without an override the event goes as with success(event) and `taken` is dropped.
    virtual void onTrackedSuccess(const Value& event, std::function<void()> taken) { onSuccess(event); }
    virtual void onError(const std::string& code, const std::string& message, const Value& details) = 0;
    virtual void onEndOfStream() = 0;

    // Ends the stream without telling the listener (it went away).
    void close();

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
};

} // namespace vx::engine
