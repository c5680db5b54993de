/*
 * Times the message codec and a method call between two task runners. The codec cases build one
 * value up front and hand it to roundTrip(), which encodes and decodes it in each iteration. The
 * channel case sends one call at a time and blocks until its reply has been counted.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "engine/standard_codec.h"
#include "engine/thread_task_runner.h"

namespace vx::engine {
namespace {

void roundTrip(benchmark::State& state, const Value& value) {
    std::size_t messageSize = 0;
    for (auto _ : state) {
        const Bytes message = encodeMessage(value);
        Value decoded = decodeMessage(message);
        messageSize = message.size();
        benchmark::DoNotOptimize(decoded);
    }
    // One iteration counts the encoded size once, though it covers both an encode and a decode of
    // those bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * messageSize));
}

// The size of the largest core configuration the host accepts.
void BM_CodecText4MiB(benchmark::State& state) {
    // 4 << 20 is 4,194,304 bytes, filled with a to z over and over: byte 26 is 'a' again.
    std::string text(4u << 20, ' ');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    roundTrip(state, Value(std::move(text)));
}
BENCHMARK(BM_CodecText4MiB)->Unit(benchmark::kMillisecond);

void BM_CodecMap1000(benchmark::State& state) {
    ValueMap map;
    for (int32_t i = 0; i < 1000; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "entry-%04d", i);
        Value item;
        // A quarter of the entries for each kind of value. The shift takes the integers past 32
        // bits: entry 1 holds 8,589,934,592.
        switch (i % 4) {
        case 0: item = Value(i); break;
        case 1: item = Value(int64_t{i} << 33); break;
        case 2: item = Value(i * 0.5); break;
        default: item = Value("value of entry " + std::to_string(i)); break;
        }
        map.emplace(Value(key), std::move(item));
    }
    roundTrip(state, Value(std::move(map)));
}
BENCHMARK(BM_CodecMap1000)->Unit(benchmark::kMicrosecond);

// A call from the application's runner to the host's runner and its reply back, on real threads.
void BM_MethodChannelRoundTrip(benchmark::State& state) {
    auto ui = std::make_shared<ThreadTaskRunner>();
    auto platform = std::make_shared<ThreadTaskRunner>();
    Messenger messenger(ui, platform);
    MethodChannel(messenger.platformSide(), "veltrix.vpn/core")
        .setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            result->success(call.arguments);
        });
    MethodChannel core(messenger.appSide(), "veltrix.vpn/core");
    const Value arguments(ValueMap{{Value("cause"), Value("user")}, {Value("action"), Value(7)}});
    std::atomic<int> replies{0};
    for (auto _ : state) {
        // Read before the call goes out. If the reply comes before wait() is reached, the count
        // already differs from this value and wait() returns at once.
        const int before = replies.load();
        core.invokeMethod("noteStopCause", arguments, [&replies](MethodOutcome) {
            replies.fetch_add(1);
            replies.notify_one();
        });
        replies.wait(before);
    }
    // Stops the messenger while replies and the channel, declared after it, still exist.
    messenger.shutdown();
}
BENCHMARK(BM_MethodChannelRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace vx::engine
