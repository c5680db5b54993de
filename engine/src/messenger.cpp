/*
 * Passes messages and replies between an app side and a platform side, each with its own task
 * runner and handler map. A send is queued on the sender's runner; dispatchFrom() then looks for a
 * handler on the other side and posts deliver() to that side's runner, where the handler runs. The
 * reply goes through complete(), which posts the callback to the caller's runner. An awaited reply
 * has one entry in pending_, removed by the first answer or by shutdown, so a callback runs at
 * most once. mutex_ guards the maps and is not held while handlers or callbacks run.
 */
#include "engine/messenger.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace vx::engine {

namespace {

constexpr std::size_t kAppSide = 0;
constexpr std::size_t kPlatformSide = 1;

// One index selects a side's runner and its handler map alike: otherSide(0) is 1 and otherSide(1)
// is 0.
constexpr std::size_t otherSide(std::size_t side) { return 1 - side; }

MessageReply missingHandler() { return MessageReply{true, {}}; }

} // namespace

// Tasks hold the core weakly: a runner's queue must not keep the messenger (and through it the
// runner itself) alive.
class Messenger::Core : public std::enable_shared_from_this<Core> {
public:
    Core(std::shared_ptr<TaskRunner> uiRunner, std::shared_ptr<TaskRunner> platformRunner)
        : runners_{std::move(uiRunner), std::move(platformRunner)} {
        if (!runners_[kAppSide] || !runners_[kPlatformSide])
            throw std::invalid_argument("the messenger needs both task runners");
    }

    BinaryMessenger& side(std::size_t index) { return index == kAppSide ? appSide_ : platformSide_; }

    void send(std::size_t from, const std::string& channel, Bytes message, BinaryMessenger::ReplyHandler onReply);
    void setHandler(std::size_t side, const std::string& channel, BinaryMessenger::MessageHandler handler);
    void shutdown();

private:
    class Side;
    class Completion;

    struct Pending {
        std::size_t caller = kAppSide;
        BinaryMessenger::ReplyHandler onReply;
    };

    using HandlerMap = std::unordered_map<std::string, std::shared_ptr<const BinaryMessenger::MessageHandler>>;

    void dispatchFrom(std::size_t from, std::string channel, Bytes message, BinaryMessenger::ReplyHandler onReply);
    void deliver(std::size_t to, const std::string& channel, const Bytes& message, uint64_t replyId);
    void replyFrom(std::size_t side, uint64_t replyId, Bytes reply);
    void complete(uint64_t replyId, MessageReply reply);

    const std::array<std::shared_ptr<TaskRunner>, 2> runners_;

    std::mutex mutex_;
    bool closed_ = false;
    std::array<HandlerMap, 2> handlers_;
    std::unordered_map<uint64_t, Pending> pending_;
    uint64_t lastReplyId_ = 0;

    class Side final : public BinaryMessenger {
    public:
        Side(Core& core, std::size_t index) : core_(core), index_(index) {}

        void send(const std::string& channel, Bytes message, ReplyHandler onReply) override {
            core_.send(index_, channel, std::move(message), std::move(onReply));
        }
        void setMessageHandler(const std::string& channel, MessageHandler handler) override {
            core_.setHandler(index_, channel, std::move(handler));
        }
        std::shared_ptr<BinaryMessenger> sharedHandle() override {
            // An aliasing pointer: it points at this Side but shares ownership of the Core that
            // contains it, so a holder keeps both alive and a weak copy expires with the Core.
            return std::shared_ptr<BinaryMessenger>(core_.shared_from_this(), this);
        }

    private:
        Core& core_;
        const std::size_t index_;
    };

    Side appSide_{*this, kAppSide};
    Side platformSide_{*this, kPlatformSide};
};

// Carries a pending reply through a runner's queue. When the runner has stopped and destroys the
// task unrun, it still answers, so the caller never waits forever.
class Messenger::Core::Completion {
public:
    Completion(std::weak_ptr<Core> core, uint64_t replyId, MessageReply reply)
        : core_(std::move(core)), replyId_(replyId), reply_(std::move(reply)) {}
    ~Completion() { fire(); }

    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    void fire() {
        if (const uint64_t id = release())
            if (auto core = core_.lock())
                core->complete(id, std::move(reply_));
    }
    // Takes the id and leaves 0, which means no reply is owed. The caller takes over the duty to
    // answer, and a later fire() or the destructor does nothing.
    uint64_t release() { return std::exchange(replyId_, 0); }

private:
    std::weak_ptr<Core> core_;
    uint64_t replyId_;
    MessageReply reply_;
};

void Messenger::Core::send(std::size_t from, const std::string& channel, Bytes message,
                           BinaryMessenger::ReplyHandler onReply) {
    // Always through the sender's own queue, even from its own thread: what a handler sends then
    // follows that handler's reply.
    runners_[from]->post([weak = weak_from_this(), from, channel, message = std::move(message),
                          onReply = std::move(onReply)]() mutable {
        // The core may be gone by the time the task runs; the sender is then answered here, on its
        // own runner, as if no handler existed.
        if (auto core = weak.lock())
            core->dispatchFrom(from, std::move(channel), std::move(message), std::move(onReply));
        else if (onReply)
            onReply(missingHandler());
    });
}

void Messenger::Core::dispatchFrom(std::size_t from, std::string channel, Bytes message,
                                   BinaryMessenger::ReplyHandler onReply) {
    const std::size_t to = otherSide(from);
    uint64_t replyId = 0;
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        // Checked and registered under one lock, so shutdown() either comes first and the send
        // finds no handler, or comes later and answers the pending entry.
        found = !closed_ && handlers_[to].count(channel) != 0;
        if (found && onReply) {
            // The increment comes first, so the first id is 1 and 0 stays free to mean that no
            // reply is wanted.
            replyId = ++lastReplyId_;
            pending_.emplace(replyId, Pending{from, std::move(onReply)});
        }
    }
    if (!found) {
        if (onReply)
            onReply(missingHandler());
        return;
    }
    // If the receiving runner has stopped and destroys the task, the Completion dies with it and
    // answers missingHandler.
    auto carried = replyId ? std::make_shared<Completion>(weak_from_this(), replyId, missingHandler()) : nullptr;
    runners_[to]->post([weak = weak_from_this(), to, channel = std::move(channel), message = std::move(message),
                        carried = std::move(carried)] {
        // Released before deliver(), which owes the answer from here on. Otherwise the Completion
        // would report a missing handler when the task is destroyed, ahead of a handler that
        // replies later.
        const uint64_t id = carried ? carried->release() : 0;
        if (auto core = weak.lock())
            core->deliver(to, channel, message, id);
    });
}

void Messenger::Core::deliver(std::size_t to, const std::string& channel, const Bytes& message, uint64_t replyId) {
    std::shared_ptr<const BinaryMessenger::MessageHandler> handler;
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            // Looked up again, since the handler may have been removed or replaced after dispatch.
            // The shared pointer keeps it alive while it runs, even if it replaces itself.
            const auto it = handlers_[to].find(channel);
            if (it != handlers_[to].end())
                handler = it->second;
        }
    }
    if (!handler) {
        // An id of 0 matches no pending entry, so complete() ignores it.
        complete(replyId, missingHandler());
        return;
    }
    ReplySender reply;
    if (replyId)
        reply = ReplySender([weak = weak_from_this(), to, replyId](Bytes bytes) {
            if (auto core = weak.lock())
                core->replyFrom(to, replyId, std::move(bytes));
        });
    (*handler)(message, std::move(reply));
}

void Messenger::Core::replyFrom(std::size_t side, uint64_t replyId, Bytes reply) {
    // On this side's own thread the reply goes straight to the caller's runner, ahead of messages
    // the handler has just sent, which still wait in this side's queue.
    if (runners_[side]->runsTasksOnCurrentThread()) {
        complete(replyId, MessageReply{false, std::move(reply)});
        return;
    }
    // From another thread: queue behind what this end has already sent, to keep the order.
    auto carried = std::make_shared<Completion>(weak_from_this(), replyId, MessageReply{false, std::move(reply)});
    runners_[side]->post([carried = std::move(carried)] { carried->fire(); });
}

void Messenger::Core::complete(uint64_t replyId, MessageReply reply) {
    Pending pending;
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(replyId);
        if (it == pending_.end())
            return;  // answered already, or the messenger shut down
        pending = std::move(it->second);
        pending_.erase(it);
    }
    runners_[pending.caller]->post([onReply = std::move(pending.onReply), reply = std::move(reply)]() mutable {
        onReply(std::move(reply));
    });
}

void Messenger::Core::setHandler(std::size_t side, const std::string& channel,
                                 BinaryMessenger::MessageHandler handler) {
    // Released after unlocking: a handler's captures may call back into the messenger.
    std::shared_ptr<const BinaryMessenger::MessageHandler> previous;
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    HandlerMap& handlers = handlers_[side];
    if (!handler) {
        const auto it = handlers.find(channel);
        if (it != handlers.end()) {
            previous = std::move(it->second);
            handlers.erase(it);
        }
        return;
    }
    auto& slot = handlers[channel];
    previous = std::move(slot);
    slot = std::make_shared<const BinaryMessenger::MessageHandler>(std::move(handler));
}

void Messenger::Core::shutdown() {
    std::array<HandlerMap, 2> handlers;
    std::unordered_map<uint64_t, Pending> pending;
    {
        std::lock_guard lock(mutex_);
        if (closed_)
            return;
        closed_ = true;
        // Swapped out so that the handlers' captures are destroyed when the function ends, after
        // unlocking, and so that a reply arriving later finds no pending entry.
        handlers.swap(handlers_);
        pending.swap(pending_);
    }
    // Callers still waiting are told of a missing handler, each on its own runner like other
    // replies.
    for (auto& [id, entry] : pending)
        runners_[entry.caller]->post([onReply = std::move(entry.onReply)] { onReply(missingHandler()); });
}

Messenger::Messenger(std::shared_ptr<TaskRunner> uiRunner, std::shared_ptr<TaskRunner> platformRunner)
    : core_(std::make_shared<Core>(std::move(uiRunner), std::move(platformRunner))) {}

// The core can outlive this object while someone holds a shared handle, so it is closed
// explicitly; later sends through that handle are answered as having no handler.
Messenger::~Messenger() { core_->shutdown(); }

BinaryMessenger& Messenger::appSide() { return core_->side(kAppSide); }

BinaryMessenger& Messenger::platformSide() { return core_->side(kPlatformSide); }

void Messenger::shutdown() { core_->shutdown(); }

} // namespace vx::engine
