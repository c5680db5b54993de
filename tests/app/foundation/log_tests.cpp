/*
 * Checks that log lines carry their tag in brackets and go to stderr, or to a capture object while
 * one is alive. Captures nest, and lines from several threads must arrive unbroken.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/foundation/log/log.h"

namespace {

// A line logged under two captures reaches both, while the inner one does not see what came before
// it. Nothing goes to stderr in the meantime.
TEST(LogSink, WritesTaggedLinesToStderrUnlessCaptured) {
    ::testing::internal::CaptureStderr();
    vx::logLine(vx::log_tags::kModeTraceV1, "set mode=gaming");
    vx::logLine(vx::log_tags::kActionV1, "a=3 event=connect");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[mode_trace.v1] set mode=gaming\n[action.v1] a=3 event=connect\n");

    ::testing::internal::CaptureStderr();
    {
        vx::LogCapture outer;
        vx::logLine("net_recovery.v1", "first");
        {
            vx::LogCapture inner;
            vx::logLine(vx::log_tags::kConnectTraceV1, "second");
            EXPECT_EQ(inner.lines(), std::vector<std::string>{"[connect_trace.v1] second"});
        }
        EXPECT_EQ(outer.lines(), (std::vector<std::string>{"[net_recovery.v1] first", "[connect_trace.v1] second"}));
        // The search covers the finished line, so a match may span the tag and the message.
        EXPECT_TRUE(outer.contains("recovery.v1] fi"));
        EXPECT_FALSE(outer.contains("third"));
        outer.clear();
        EXPECT_TRUE(outer.lines().empty());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(LogSink, LinesFromManyThreadsArriveWhole) {
    vx::LogCapture capture;
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            // Thread numbers must keep to one digit, since the length check below expects lines of
            // equal size.
            const std::string message = "writer " + std::to_string(t) + " " + std::string(64, 'x');
            for (int i = 0; i < kLines; ++i) {
                vx::logLine("stress.v1", message);
            }
        });
    }
    // All writers have to be done before the lines are counted.
    for (auto& writer : writers) {
        writer.join();
    }
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), std::string("[stress.v1] writer 0 ").size() + 64) << line;
    }
}

}  // namespace
