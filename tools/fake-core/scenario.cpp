#include "scenario.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "sha256_hex.h"

namespace fake_core {
namespace {

void WriteOut(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    done += static_cast<std::size_t>(count);
  }
}

[[noreturn]] void Crash(const std::string& name) {
  static const std::map<std::string, int> kSignals = {
      {"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}, {"SIGILL", SIGILL},  {"SIGFPE", SIGFPE},
      {"SIGBUS", SIGBUS},   {"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}};
  auto it = kSignals.find(name);
  const int signal = it == kSignals.end() ? SIGSEGV : it->second;
  const rlimit noCoreFile{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCoreFile);
  // Not the sanitizers' handlers: the process must die of the signal itself.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  ::_exit(125);
}

void SpawnHolder(int milliseconds, const std::filesystem::path& dataFolder) {
  const pid_t child = ::fork();
  if (child != 0) return;
  { std::ofstream(dataFolder / kHolderPidFile) << ::getpid() << '\n'; }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  ::_exit(0);
}

}  // namespace

std::optional<Json> ScenarioFromFile(const std::filesystem::path& dataFolder) {
  std::ifstream in(dataFolder / kScenarioFile);
  if (!in) return std::nullopt;
  Json scenario = Json::parse(in, nullptr, false);
  if (!scenario.is_object()) return std::nullopt;
  return scenario;
}

std::optional<Json> ScenarioFromConfiguration(const std::string& configuration) {
  Json parsed = Json::parse(configuration, nullptr, false);
  if (!parsed.is_object() || !parsed.contains(kScenarioKey) || !parsed[kScenarioKey].is_object()) {
    return std::nullopt;
  }
  return parsed[kScenarioKey];
}

void RunSteps(const Json& scenario, const std::string& configuration,
              const std::filesystem::path& dataFolder) {
  Json steps = Json::array();
  if (scenario.contains("steps")) {
    steps = scenario["steps"];
  } else {
    steps.push_back({{"start_line", true}});
  }
  for (const Json& step : steps) {
    if (step.contains("print")) WriteOut(step["print"].get<std::string>() + "\n");
    if (step.contains("write")) WriteOut(step["write"].get<std::string>());
    if (step.contains("fill")) WriteOut(std::string(step["fill"].get<std::size_t>(), 'x'));
    if (step.contains("sleep_ms")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
    }
    if (step.contains("start_line")) WriteOut(std::string(kStartLine) + "\n");
    if (step.contains("echo_config")) {
      WriteOut("fake-core config bytes=" + std::to_string(configuration.size()) +
               " sha256=" + Sha256Hex(configuration) + "\n");
    }
    if (step.contains("close_input")) ::close(STDIN_FILENO);
    if (step.contains("spawn_holder")) SpawnHolder(step["spawn_holder"].get<int>(), dataFolder);
    if (step.contains("exit")) ::_exit(step["exit"].get<int>());
    if (step.contains("crash")) Crash(step["crash"].get<std::string>());
  }
}

}  // namespace fake_core
