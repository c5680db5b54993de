#include "scenario.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <thread>

#include "bounded_input/bounded_file.h"
#include "bounded_input/bounded_json.h"
#include "process_actions.h"
#include "sha256_hex.h"
#include "tunnel_adapters.h"

namespace fake_core {
namespace {

enum class Kind { Text, Count, Milliseconds, ExitCode, Flag };

bool Fits(const Json& value, Kind kind) {
  switch (kind) {
    case Kind::Text:
      return value.is_string();
    case Kind::Count:
      // A parsed -1 is stored as signed and 2.0 as a float, so both fail the unsigned test before
      // the range is looked at.
      return value.is_number_unsigned() && value.get<std::uint64_t>() <= kMaxCount;
    case Kind::Milliseconds:
      // Both bounds matter for huge numbers too: 18446744073709551615 is held as unsigned, reads
      // as -1 in 64 signed bits and fails the lower one.
      return value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
             value.get<std::int64_t>() <= kMaxMilliseconds;
    case Kind::ExitCode:
      return value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
             value.get<std::int64_t>() <= 255;
    case Kind::Flag:
      return true;  // only its presence counts
  }
  return false;
}

const char* Expected(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "text";
    case Kind::Count:
      // The number is kMaxCount (64 << 20) written out by hand, so the two must change together.
      return "a count (a whole number from 0 to 67108864)";
    case Kind::Milliseconds:
      return "milliseconds (a whole number, at most one day)";
    case Kind::ExitCode:
      return "an exit code (a whole number from 0 to 255)";
    case Kind::Flag:
      return "anything";
  }
  return "";
}

// A reader polling for the file never sees half of it.
void KeepConfiguration(const std::string& configuration, const std::filesystem::path& dataFolder) {
  const std::filesystem::path target = dataFolder / kReceivedConfigFile;
  // The partial file sits in the same folder as the target, so the rename stays within one file
  // system.
  const std::filesystem::path partial = dataFolder / (std::string(kReceivedConfigFile) + ".partial");
  {
    // Binary mode keeps line feeds unchanged on Windows; truncation drops what an interrupted run
    // may have left.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(configuration.data(), static_cast<std::streamsize>(configuration.size()));
    // The flush brings out errors of buffered writes while the target is still untouched.
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  // The block above has closed the stream by now, as Windows may refuse to rename an open file. An
  // earlier target is replaced.
  std::filesystem::rename(partial, target);
}

}  // namespace

void CheckSteps(const Json& steps) {
  static const std::map<std::string, Kind> kKinds = {
      {"print", Kind::Text},          {"write", Kind::Text},
      {"fill", Kind::Count},          {"sleep_ms", Kind::Milliseconds},
      {"start_line", Kind::Flag},     {"echo_config", Kind::Flag},
      {"keep_config", Kind::Flag},
      {"close_input", Kind::Flag},    {"spawn_holder", Kind::Milliseconds},
      {"spawn_detached", Kind::Milliseconds}, {"exit", Kind::ExitCode},
      {"times", Kind::Count},
      {"crash", Kind::Text}};
  if (!steps.is_array()) throw ScenarioError("\"steps\" must be a list");
  for (std::size_t index = 0; index < steps.size(); ++index) {
    const Json& step = steps[index];
    const std::string where = "step " + std::to_string(index + 1);
    if (!step.is_object()) throw ScenarioError(where + " must be an object");
    for (const auto& [key, value] : step.items()) {
      auto kind = kKinds.find(key);
      // Unknown keys pass here and RunSteps ignores them. With {"exit": 256} as the second step
      // the error begins with: step 2: "exit" must be an exit code.
      if (kind != kKinds.end() && !Fits(value, kind->second)) {
        throw ScenarioError(where + ": \"" + key + "\" must be " + Expected(kind->second));
      }
    }
  }
}

std::optional<Json> ScenarioFromFile(const std::filesystem::path& dataFolder) {
    const vx::BoundedFile read = vx::readBoundedFile(dataFolder / kScenarioFile, kMaxScenarioBytes);
    if (read.status != vx::BoundedFile::Status::read) return std::nullopt;
    // Text that does not decode becomes a null value, which the object test below turns into no
    // scenario.
    Json scenario = vx::decodeBoundedJson<Json>(read.bytes).value_or(Json());
    if (!scenario.is_object()) return std::nullopt;
    if (scenario.contains("read_input") && !scenario["read_input"].is_boolean()) {
        throw ScenarioError("\"read_input\" must be true or false");
  }
  return scenario;
}

std::optional<Json> ScenarioFromConfiguration(const std::string& configuration) {
    Json parsed = vx::decodeBoundedJson<Json>(configuration).value_or(Json());
    if (!parsed.is_object() || !parsed.contains(kScenarioKey) || !parsed[kScenarioKey].is_object()) {
        return std::nullopt;
  }
  return parsed[kScenarioKey];
}

void RunSteps(const Json& scenario, const std::string& configuration,
              const std::filesystem::path& dataFolder) {
  Json steps = Json::array();
  // A scenario that holds only "read_input", for instance, still gets the start line; an explicit
  // empty list runs nothing.
  if (scenario.contains("steps")) {
    steps = scenario["steps"];
  } else {
    steps.push_back({{"start_line", true}});
  }
  CheckSteps(steps);
  const std::vector<TunnelAdapter> adapters = TunnelAdaptersOf(configuration, scenario);
  // Within one step the order of these tests decides, not the order of the keys: {"exit": 0,
  // "print": "a"} prints first. Exit comes before crash and does not return, so it wins when both
  // are present.
  for (const Json& step : steps) {
    if (step.contains("print")) {
      const std::string line = step["print"].get<std::string>() + "\n";
      std::string lines;
      // Lines are gathered until they reach 65536 bytes, and n == 1 sends the rest. "hello" with
      // 20000 times makes 6-byte lines: one write of 10923 lines (65538 bytes), then one of 9077.
      // With 0 times nothing is written.
      for (std::uint64_t n = step.value("times", std::uint64_t{1}); n > 0; --n) {
        lines += line;
        if (lines.size() >= 65536 || n == 1) {
          WriteOut(lines);
          lines.clear();
        }
      }
    }
    if (step.contains("write")) WriteOut(step["write"].get<std::string>());
    if (step.contains("fill")) WriteOut(std::string(step["fill"].get<std::size_t>(), 'x'));
    if (step.contains("sleep_ms")) {
      // The checked maximum of one day, 86400000 ms, fits an int; the holder times below rely on
      // the same limit.
      std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
    }
    if (step.contains("start_line")) {
      // The adapters come first, so whoever reacts to the start line finds this call already
      // finished.
      BringUp(adapters, dataFolder);
      WriteOut(std::string(kStartLine) + "\n");
    }
    if (step.contains("echo_config")) {
      WriteOut("fake-core config bytes=" + std::to_string(configuration.size()) +
               " sha256=" + Sha256Hex(configuration) + "\n");
    }
    if (step.contains("keep_config")) KeepConfiguration(configuration, dataFolder);
    if (step.contains("close_input")) CloseInput();
    if (step.contains("spawn_holder")) SpawnHolder(step["spawn_holder"].get<int>(), dataFolder, false);
    if (step.contains("spawn_detached")) SpawnHolder(step["spawn_detached"].get<int>(), dataFolder, true);
    if (step.contains("exit")) ExitNow(step["exit"].get<int>());
    if (step.contains("crash")) Crash(step["crash"].get<std::string>());
  }
}

}  // namespace fake_core
