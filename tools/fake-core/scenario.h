#pragma once
// What the stand-in core does once it has its configuration. A scenario comes from the file
// "fake-core-scenario.json" in the data folder, or from the private top-level key "fake_core" of
// the configuration (which wins), as
//   {"read_input": true, "steps": [{"print": "text"}, ...]}
// Steps, in order:
//   {"print": text}        a line (the text and a line feed) in one write; with "times": n in
//                          the same step, n such lines in writes of about 64 KiB
//   {"write": text}        the text alone, in one write (a line split over several writes)
//   {"fill": count}        count bytes of "x" in one write, no line feed
//   {"sleep_ms": ms}
//   {"start_line": true}   the core's start line, once its tunnel adapters are up
//                          (tunnel_adapters.h; the top-level "tunnel_dns" sets their servers)
//   {"echo_config": true}  "fake-core config bytes=<size> sha256=<hex>" of the configuration
//   {"keep_config": true}  the configuration as received, in "fake-core-received.json" in the
//                          data folder (whole or not at all)
//   {"close_input": true}  closes standard input without reading it
//   {"spawn_holder": ms}   starts a child that keeps the output open for ms; its pid goes to
//                          "fake-core-holder.pid" in the data folder
//   {"spawn_detached": ms} the same, but the child starts a session of its own first
//   {"exit": code}
//   {"crash": "SIGSEGV"}   dies of the signal (any of SEGV, ABRT, ILL, FPE, BUS, TERM, KILL)
// A value of the wrong type or out of range (a count or time below 0 or absurdly large, an exit
// code outside 0..255) refuses the whole scenario before any step runs.
// Without "exit" or "crash" the core runs until it is killed. "read_input": false (only in the
// file) leaves standard input unread. Without a scenario: the start line, then it runs.
// Before any step the configuration read is checked as the real core checks it (config_check.h)
// and a refused one ends the core with exit code 1; "check_config": false (only in the file)
// takes any text.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace fake_core {

using Json = nlohmann::ordered_json;

inline constexpr const char* kScenarioFile = "fake-core-scenario.json";
// A test's few steps; a larger scenario file is damaged and read as none.
inline constexpr std::uintmax_t kMaxScenarioBytes = 1u << 20;
inline constexpr const char* kScenarioKey = "fake_core";
inline constexpr const char* kHolderPidFile = "fake-core-holder.pid";
inline constexpr const char* kReceivedConfigFile = "fake-core-received.json";
inline constexpr const char* kStartLine = "INFO[0000] sing-box started (0.01s)";
// The largest "fill" and "times", and the longest wait, a scenario may ask for.
inline constexpr std::uint64_t kMaxCount = 64ull << 20;
inline constexpr std::int64_t kMaxMilliseconds = 24ll * 60 * 60 * 1000;
// The exit code of a refused scenario.
inline constexpr int kScenarioRefused = 2;

class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Empty when the file is missing or holds no JSON object; throws ScenarioError for a
// "read_input" that is not a boolean.
std::optional<Json> ScenarioFromFile(const std::filesystem::path& dataFolder);
// Empty when the configuration is no JSON object or has no scenario key.
std::optional<Json> ScenarioFromConfiguration(const std::string& configuration);

// Throws ScenarioError naming the first step and key whose value does not fit.
void CheckSteps(const Json& steps);
// Checks the steps first (CheckSteps). Never returns unless the scenario ends without exit or
// crash; then the caller waits.
void RunSteps(const Json& scenario, const std::string& configuration,
              const std::filesystem::path& dataFolder);

}  // namespace fake_core
