/*
 * Holds a callback that one reply uses up; destroying the sender while it still holds the callback
 * sends an empty reply.
 */
#include "engine/reply_sender.h"

namespace vx::engine {

ReplySender::~ReplySender() {
    if (send_)
        send_(Bytes{});
}

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
    if (this != &other) {
        ReplySender unanswered(std::move(*this));
        send_ = std::exchange(other.send_, nullptr);
    }
    return *this;
}

void ReplySender::operator()(Bytes reply) {
    // Emptied before the call, so a second reply does nothing.
    if (auto send = std::exchange(send_, nullptr))
        send(std::move(reply));
}

} // namespace vx::engine
