#pragma once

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
    void error(const std::string& code, const std::string& message, const Value& details = {});
    void endOfStream();

    bool closed() const;

protected:
    virtual void onSuccess(const Value& event) = 0;
    virtual void onError(const std::string& code, const std::string& message, const Value& details) = 0;
    virtual void onEndOfStream() = 0;

    // Ends the stream without telling the listener (it went away).
    void close();

private:
    mutable std::mutex mutex_;
    bool closed_ = false;
};

} // namespace vx::engine
