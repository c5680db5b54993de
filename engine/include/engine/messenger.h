#pragma once

#include <memory>

#include "engine/binary_messenger.h"
#include "engine/task_runner.h"

namespace vx::engine {

// Joins the application's end of the channels to the native host's end.
//
// Each end has its runner: its handlers and its reply callbacks run there, one at a time. Every
// message and every reply leaves through the sender's runner, whichever thread hands it over, and
// reaches the other runner through one queue. So the other end receives them in the order this
// end produced them, and a message sent while a handler runs arrives after that handler's reply
// (when it replies before returning). A message to a channel that has no handler on the other end
// is answered "missing handler" on the sender's runner without waiting for the other end.
class Messenger {
public:
    Messenger(std::shared_ptr<TaskRunner> uiRunner, std::shared_ptr<TaskRunner> platformRunner);
    ~Messenger();

    Messenger(const Messenger&) = delete;
    Messenger& operator=(const Messenger&) = delete;

    BinaryMessenger& appSide();
    BinaryMessenger& platformSide();

    // Drops the handlers and answers every pending send "missing handler"; later sends are
    // answered the same way. Never waits for a handler that is running.
    void shutdown();

private:
    class Core;

    std::shared_ptr<Core> core_;
};

} // namespace vx::engine
