#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>

#include "core_host/core_supervision.h"
#include "tests/support/e2e_world.h"

namespace vx::host {
namespace {

using Clock = std::chrono::steady_clock;
using test::CoreWorld;

const std::string kRunning = "event:running/sing-box up";

std::string ConfigurationOfSize(std::size_t size) {
  const std::string head = R"({"pad":")";
  const std::string tail = R"(","fake_core":{"steps":[{"start_line":true}]}})";
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

enum class Until { Reply, Running };

// With fake-core: the time from sending "start" to its reply, or to "running".
void BM_StartCore(benchmark::State& state, Until until) {
  CoreWorld world;
  const std::string configuration = ConfigurationOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const std::size_t from = world.app.Transcript().size();
    const auto sent = Clock::now();
    if (!world.app.Call("start", configuration).ok()) state.SkipWithError("start failed");
    const auto replied = Clock::now();
    if (!world.app.WaitFor(kRunning, from)) state.SkipWithError("no running event");
    const auto running = Clock::now();
    state.SetIterationTime(Seconds((until == Until::Reply ? replied : running) - sent));
    world.app.Call("stop");
  }
}

// With fake-core running: the time of "stop", from the call to its reply.
void BM_StopCore(benchmark::State& state) {
  CoreWorld world;
  const std::string configuration = ConfigurationOfSize(4096);
  for (auto _ : state) {
    const std::size_t from = world.app.Transcript().size();
    world.app.Call("start", configuration);
    world.app.WaitFor(kRunning, from);
    const auto sent = Clock::now();
    world.app.Call("stop");
    state.SetIterationTime(Seconds(Clock::now() - sent));
  }
}

// With stand-in processes that take their input at once and never run: what the host itself
// spends on a start, channels included, up to its reply.
void BM_StartHostOnly(benchmark::State& state) {
  test::HostWorld world;
  world.shellFolders.module = world.temp / "app" / "VXVPN";
  test::WriteAll(world.temp / "app" / "sing-box.exe", "");
  test::WriteAll(world.temp / "app" / "wintun.dll", "");
  test::ChannelWorld app(world.host);
  const std::string configuration = ConfigurationOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const auto sent = Clock::now();
    if (!app.Call("start", configuration).ok()) state.SkipWithError("start failed");
    state.SetIterationTime(Seconds(Clock::now() - sent));
    app.Call("stop");
  }
}

// With fake-core: a start's delivery alone, from the launch of the core to the last byte of its
// configuration taken, through the real pipes and launcher; the share of "start" that is neither
// the channels nor the host's bookkeeping.
void BM_DeliverToTheCore(benchmark::State& state) {
  test::TempFolder dataFolder;
  platform::LinuxProcessLauncher processes;
  const std::string configuration = ConfigurationOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::optional<platform::OutputPipe> output = processes.CreateOutputPipe();
    std::optional<platform::InputPipe> input = processes.CreateInputPipe();
    if (!output || !input) {
      state.SkipWithError("no pipes");
      break;
    }
    const auto launched = Clock::now();
    platform::LaunchResult core = processes.CreateSuspended(
        {test::kStage / "bin" / "sing-box.exe",
         {"run", "-c", "stdin", "-D", dataFolder.path().string()},
         dataFolder.path(),
         input->read.get(),
         output->write.get()});
    if (!core.process) {
      state.SkipWithError("no core");
      break;
    }
    input->read.reset();
    output->write.reset();
    if (!core.process->Resume() || !WriteConfigToPipe(configuration, *input->write)) {
      state.SkipWithError("not delivered");
    }
    state.SetIterationTime(Seconds(Clock::now() - launched));
    core.process->Terminate(0);
    core.process->WaitForExit(std::chrono::seconds(10));
  }
}

BENCHMARK(BM_DeliverToTheCore)
    ->Arg(4096)
    ->Arg(4194304)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartCore, ToReply, Until::Reply)
    ->Arg(4096)
    ->Arg(4194304)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartCore, ToRunning, Until::Running)
    ->Arg(4096)
    ->Arg(4194304)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StopCore)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartHostOnly)
    ->Arg(4096)
    ->Arg(4194304)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vx::host
