#include "scenario.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "process_actions.h"
#include "sha256_hex.h"

namespace fake_core {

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
    if (step.contains("close_input")) CloseInput();
    if (step.contains("spawn_holder")) SpawnHolder(step["spawn_holder"].get<int>(), dataFolder);
    if (step.contains("exit")) ExitNow(step["exit"].get<int>());
    if (step.contains("crash")) Crash(step["crash"].get<std::string>());
  }
}

}  // namespace fake_core
