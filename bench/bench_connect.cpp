#include <benchmark/benchmark.h>

#include <chrono>

#include <QCoreApplication>

#include "app/foundation/async/sync_wait.h"
#include "tests/support/sandbox_connect_world.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double Milliseconds(Steady::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

// Press to connected (proven by a probe round through the stand-in servers). "core_ms" is the
// stand-in core's own start: from the host's first "starting" event to "running" (its start
// line); "client_ms" is everything else: prepare, build, the start call, the probes.
void BM_PressToVerifiedConnected(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "vx_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    test::SandboxConnectWorld world;
    world.signIn();
    double core = 0;
    double client = 0;
    for (auto _ : state) {
        const std::size_t from = world.coreEvents.size();
        const auto pressed = Steady::now();
        syncWait(world.controller().setMode(VpnMode::gamingFirst), 40s);
        const auto connected = Steady::now();
        if (world.state().connection != ConnectionStatus::connected) {
            state.SkipWithError("not connected");
            break;
        }
        Steady::time_point starting{};
        Steady::time_point running{};
        for (std::size_t i = from; i < world.coreEvents.size(); ++i) {
            if (starting == Steady::time_point{} && world.coreEvents[i].starts_with("starting: ")) starting = world.coreEventTimes[i];
            if (world.coreEvents[i].starts_with("running: ")) running = world.coreEventTimes[i];
        }
        const double coreMs = Milliseconds(running - starting);
        const double totalMs = Milliseconds(connected - pressed);
        core += coreMs;
        client += totalMs - coreMs;
        state.SetIterationTime(totalMs / 1000.0);
        syncWait(world.controller().setMode(VpnMode::off), 40s);
    }
    const double runs = static_cast<double>(state.iterations());
    if (runs > 0) {
        state.counters["core_ms"] = core / runs;
        state.counters["client_ms"] = client / runs;
    }
}

BENCHMARK(BM_PressToVerifiedConnected)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
}  // namespace vx
