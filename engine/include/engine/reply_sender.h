#pragma once

#include <functional>
#include <utility>

#include "engine/value.h"

namespace vx::engine {

// Answers one message, once. A second answer is ignored; destroying it unanswered sends the empty
// reply ("not implemented"), so a caller never waits for an answer that cannot come.
class ReplySender {
public:
    ReplySender() = default;  // a message that wants no reply
    explicit ReplySender(std::function<void(Bytes)> send) : send_(std::move(send)) {}
    ~ReplySender();

    ReplySender(ReplySender&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}
    ReplySender& operator=(ReplySender&& other) noexcept;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;

    void operator()(Bytes reply);
    bool answered() const { return !send_; }

private:
    std::function<void(Bytes)> send_;
};

} // namespace vx::engine
