/*
 * Checks that a send with a reply handler is answered exactly once, on the sender's own runner,
 * whatever happens to the message on the way. Tests run the two runners separately to hold a
 * message at a chosen point, then remove the handler, shut the messenger down or destroy it. A
 * probe records the answer, and its missing-handler flag separates a message no handler answered
 * for from one whose handler gave an empty reply.
 */
#include "engine/messenger.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "engine/thread_task_runner.h"
#include "manual_channels.h"

namespace vx::engine {
namespace {

using test::ManualChannels;

struct ReplyProbe {
    std::optional<MessageReply> reply;
    // Counted apart from the stored reply, because a second answer would simply overwrite the
    // first.
    int calls = 0;
    bool onCallerRunner = false;

    // The handler keeps a pointer to the probe and a reference to the runner, so both must outlive
    // the reply.
    BinaryMessenger::ReplyHandler handler(const TaskRunner& callerRunner) {
        return [this, &callerRunner](MessageReply r) {
            ++calls;
            onCallerRunner = callerRunner.runsTasksOnCurrentThread();
            reply = std::move(r);
        };
    }
};

TEST(MessengerTest, MissingHandlerFailsAtOnceOnTheCallersRunner) {
    ManualChannels channels;
    ReplyProbe fromApp;
    ReplyProbe fromHost;
    channels.app().send("veltrix.vpn/unknown", Bytes{1}, fromApp.handler(*channels.ui));
    channels.host().send("veltrix.vpn/unknown", Bytes{1}, fromHost.handler(*channels.platform));

    // Each caller's own runner answers; the other end's queue is never run.
    channels.ui->runUntilIdle();
    ASSERT_TRUE(fromApp.reply);
    EXPECT_TRUE(fromApp.reply->missingHandler);
    EXPECT_TRUE(fromApp.onCallerRunner);
    // Only the app's runner has run so far, so the host's answer must still be waiting on the
    // platform runner.
    EXPECT_FALSE(fromHost.reply);

    channels.platform->runUntilIdle();
    ASSERT_TRUE(fromHost.reply);
    EXPECT_TRUE(fromHost.reply->missingHandler);
    // The host's failed send was settled without queuing anything at the app's end.
    EXPECT_EQ(channels.ui->pendingCount(), 0u);
}

TEST(MessengerTest, HandlerRunsOnItsRunnerAndTheReplyOnTheSenders) {
    ManualChannels channels;
    bool handledOnPlatform = false;
    Bytes received;
    channels.host().setMessageHandler("echo", [&](const Bytes& message, ReplySender reply) {
        // Taken inside the handler, since the answer depends on which runner is executing at that
        // moment.
        handledOnPlatform = channels.platform->runsTasksOnCurrentThread();
        received = message;
        reply(Bytes{9, 8});
    });
    ReplyProbe probe;
    channels.app().send("echo", Bytes{1, 2}, probe.handler(*channels.ui));
    channels.runAll();

    EXPECT_TRUE(handledOnPlatform);
    EXPECT_EQ(received, (Bytes{1, 2}));
    ASSERT_TRUE(probe.reply);
    EXPECT_FALSE(probe.reply->missingHandler);
    EXPECT_EQ(probe.reply->bytes, (Bytes{9, 8}));
    EXPECT_TRUE(probe.onCallerRunner);
}

TEST(MessengerTest, EveryMessageIsAnsweredExactlyOnce) {
    // The missing flag is false in all rows: a handler that ran but did not answer yields an empty
    // reply, not a missing one.
    struct Case {
        const char* name;
        std::function<void(ReplySender&)> answer;
        bool missingHandler;
        Bytes bytes;
    } cases[] = {
        {"answered twice: the first counts", [](ReplySender& r) { r(Bytes{1}); r(Bytes{2}); }, false, {1}},
        {"dropped unanswered: empty reply", [](ReplySender&) {}, false, {}},
        {"moved over an unanswered one: that one replies empty", [](ReplySender& r) { r = ReplySender(); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualChannels channels;
        // The handler owns the reply object, which dies when the handler returns. That is when the
        // dropped row gets its empty answer.
        channels.host().setMessageHandler("c", [&](const Bytes&, ReplySender reply) { c.answer(reply); });
        ReplyProbe probe;
        channels.app().send("c", Bytes{0}, probe.handler(*channels.ui));
        channels.runAll();
        // In the last row the assignment answers for the old sender, and the blank one that
        // replaced it must add nothing, so the count stays at 1.
        EXPECT_EQ(probe.calls, 1);
        ASSERT_TRUE(probe.reply);
        EXPECT_EQ(probe.reply->missingHandler, c.missingHandler);
        EXPECT_EQ(probe.reply->bytes, c.bytes);
    }
}

TEST(MessengerTest, HandlerRemovedBeforeDeliveryAnswersMissingHandler) {
    ManualChannels channels;
    bool handled = false;
    channels.host().setMessageHandler("c", [&](const Bytes&, ReplySender) { handled = true; });
    ReplyProbe probe;
    channels.app().send("c", Bytes{0}, probe.handler(*channels.ui));
    channels.ui->runUntilIdle();  // the message now waits in the host's queue
    // The handler existed when the message was sent but not when it is delivered, and delivery is
    // what counts.
    channels.host().setMessageHandler("c", {});
    channels.runAll();
    EXPECT_FALSE(handled);
    ASSERT_TRUE(probe.reply);
    EXPECT_TRUE(probe.reply->missingHandler);
}

TEST(MessengerTest, ShutdownAnswersPendingSendsAndDropsLaterOnes) {
    ManualChannels channels;
    // Keeping the reply sender alive holds the first send open, since destroying it would answer
    // with an empty reply.
    std::optional<ReplySender> kept;
    channels.host().setMessageHandler("c", [&](const Bytes&, ReplySender reply) { kept = std::move(reply); });
    ReplyProbe handled;    // reached the handler, which keeps its reply for later
    ReplyProbe queued;     // still in the host's queue
    ReplyProbe afterwards;
    channels.app().send("c", Bytes{1}, handled.handler(*channels.ui));
    channels.runAll();
    channels.app().send("c", Bytes{2}, queued.handler(*channels.ui));
    // Running only the app's side leaves the second message undelivered.
    channels.ui->runUntilIdle();

    channels.messenger.shutdown();
    // A send after shutdown reaches no handler, but its caller is still told so.
    channels.app().send("c", Bytes{3}, afterwards.handler(*channels.ui));
    (*kept)(Bytes{7});  // too late: ignored
    channels.runAll();

    // The three sends were caught at different stages, yet end alike: one answer, marked missing.
    // For the first, this also shows that the late bytes were ignored.
    for (ReplyProbe* probe : {&handled, &queued, &afterwards}) {
        EXPECT_EQ(probe->calls, 1);
        ASSERT_TRUE(probe->reply);
        EXPECT_TRUE(probe->reply->missingHandler);
    }
}

TEST(MessengerTest, DestroyedWithMessagesInFlight) {
    auto channels = std::make_shared<ManualChannels>();
    ReplyProbe probe;
    std::optional<ReplySender> kept;
    channels->host().setMessageHandler("c", [&](const Bytes&, ReplySender reply) { kept = std::move(reply); });
    channels->app().send("c", Bytes{1}, probe.handler(*channels->ui));
    channels->runAll();
    // These two sends ask for no reply and go in opposite directions, to give both ends work.
    channels->app().send("c", Bytes{2});
    channels->host().send("c", Bytes{3});
    channels->ui->runPending();
    // Copied first, because the reset destroys the struct that holds the runners, and the leftover
    // tasks must still be run.
    auto uiRunner = channels->ui;
    auto platformRunner = channels->platform;
    channels.reset();  // the messenger goes while both queues still hold its tasks

    (*kept)(Bytes{7});
    // Neither the late answer above nor the release of the sender may add a second reply.
    kept.reset();
    test::runAll(*uiRunner, *platformRunner);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.reply && probe.reply->missingHandler);
}

TEST(MessengerTest, StoppedHostRunnerNeverLeavesACallerWaiting) {
    auto ui = std::make_shared<ManualTaskRunner>();
    auto platform = std::make_shared<ThreadTaskRunner>();
    Messenger messenger(ui, platform);
    messenger.platformSide().setMessageHandler("c", [](const Bytes&, ReplySender reply) { reply(Bytes{1}); });
    // The handler stays registered, but its runner no longer takes work. The caller must then get
    // the missing answer instead of waiting forever.
    platform->stop();

    ReplyProbe probe;
    messenger.appSide().send("c", Bytes{0}, probe.handler(*ui));
    ui->runUntilIdle();
    ASSERT_TRUE(probe.reply);
    EXPECT_TRUE(probe.reply->missingHandler);
}

} // namespace
} // namespace vx::engine
