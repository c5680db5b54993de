/*
 * Checks how the result of a method call travels from a host-side handler back to the app-side
 * caller. The fixture puts a channel of the same name at each end, and invoke makes a call, runs
 * both runners until idle and returns the outcome. A call without a handler must be told apart
 * from one whose handler declined or never answered, and a malformed message must be answered
 * without reaching the handler.
 */
#include "engine/method_channel.h"

#include <gtest/gtest.h>

#include <optional>

#include "manual_channels.h"

namespace vx::engine {
namespace {

using Kind = MethodOutcome::Kind;

class MethodChannelTest : public ::testing::Test {
protected:
    // The callback writes to a local by reference, which works because both runners are drained
    // before the return. An empty result means that no answer came.
    std::optional<MethodOutcome> invoke(const std::string& method, const Value& arguments = {}) {
        std::optional<MethodOutcome> outcome;
        caller.invokeMethod(method, arguments, [&](MethodOutcome o) { outcome = std::move(o); });
        channels.runAll();
        return outcome;
    }

    // Declared first so that it outlives the two channels built on its ends.
    test::ManualChannels channels;
    MethodChannel caller{channels.app(), "veltrix.vpn/core"};
    MethodChannel host{channels.host(), "veltrix.vpn/core"};
};

TEST_F(MethodChannelTest, EachWayOfAnsweringReachesTheCaller) {
    // Value and error are compared in every row, so those left blank assert that a success carries
    // no error and an error no value.
    struct Case {
        const char* name;
        std::function<void(std::unique_ptr<MethodResult>)> answer;
        Kind kind;
        Value value;
        MethodError error;
    } cases[] = {
        {"success", [](auto r) { r->success(Value(true)); }, Kind::Success, Value(true), {}},
        {"success null", [](auto r) { r->success(); }, Kind::Success, Value(), {}},
        {"error", [](auto r) { r->error("bad_payload", "expected JSON config string"); }, Kind::Error, {},
         {"bad_payload", "expected JSON config string", {}}},
        {"error with details", [](auto r) { r->error("c", "m", Value(5)); }, Kind::Error, {}, {"c", "m", Value(5)}},
        {"not implemented", [](auto r) { r->notImplemented(); }, Kind::NotImplemented, {}, {}},
        {"dropped unanswered", [](auto) {}, Kind::NotImplemented, {}, {}},
        {"answered twice", [](auto r) { r->success(Value(1)); r->error("late", "ignored"); }, Kind::Success, Value(1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the handler of the previous row. It refers to the current row, which is fine
        // because invoke finishes the call within the same round. The dropped row ends as not
        // implemented, since a handler was reached, and the row answered twice keeps the first
        // value, 1.
        host.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) { c.answer(std::move(result)); });
        const auto outcome = invoke("m");
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, c.kind);
        EXPECT_EQ(outcome->value, c.value);
        EXPECT_EQ(outcome->error.code, c.error.code);
        EXPECT_EQ(outcome->error.message, c.error.message);
        EXPECT_EQ(outcome->error.details, c.error.details);
    }
}

TEST_F(MethodChannelTest, ArgumentsArriveWithTheirKinds) {
    std::optional<MethodCall> received;
    host.setMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        // Copied so that it can be examined after the handler has returned.
        received = call;
        // Echoing the arguments sends them through the encoding in both directions.
        result->success(call.arguments);
    });
    const Value arguments(ValueMap{{Value("cause"), Value("user")}, {Value("action"), Value(int64_t{7})}});
    const auto outcome = invoke("noteStopCause", arguments);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->method, "noteStopCause");
    // 7 would fit in 32 bits, so this checks that the width survives and not just the number.
    EXPECT_TRUE(received->arguments.find("action")->isInt64());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->value, arguments);
}

TEST_F(MethodChannelTest, NoHandlerIsAMissingHandlerWithoutTheHostRunning) {
    std::optional<MethodOutcome> outcome;
    // The channel object is gone after this statement, and the call must still complete without
    // it.
    MethodChannel(channels.app(), "veltrix.vpn/other").invokeMethod("prepare", Value(), [&](MethodOutcome o) {
        outcome = std::move(o);
    });
    channels.ui->runUntilIdle();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::MissingHandler);
    // Nothing was queued for the host, so the caller did not depend on the host's runner.
    EXPECT_EQ(channels.platform->pendingCount(), 0u);

    // Clearing a handler must look the same to the caller as never having set one.
    host.setMethodCallHandler({});
    EXPECT_EQ(invoke("prepare")->kind, Kind::MissingHandler);
}

TEST_F(MethodChannelTest, UndecodableCallAnswersDecodeError) {
    bool reached = false;
    host.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult>) { reached = true; });
    std::optional<MessageReply> reply;
    // Sent past the method channel, whose own encoding would be well-formed. The answer therefore
    // comes back as raw bytes and is decoded by hand below.
    channels.app().send("veltrix.vpn/core", Bytes{7, 200, 'x'}, [&](MessageReply r) { reply = std::move(r); });
    channels.runAll();
    // The host's channel answers by itself, so the handler never sees a call it could not decode.
    EXPECT_FALSE(reached);
    ASSERT_TRUE(reply);
    const MethodOutcome outcome = decodeEnvelope(reply->bytes);
    EXPECT_EQ(outcome.kind, Kind::Error);
    EXPECT_EQ(outcome.error.code, "decode_error");
}

} // namespace
} // namespace vx::engine
