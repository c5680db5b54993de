// The stand-in for the sing-box core: speaks its command line ("run -c stdin -D <data folder>",
// working directory the data folder), reads its whole configuration from standard input, prints
// its start line and runs until it is killed; a scenario makes it do whatever else the host must
// survive (see scenario.h). It ends with _exit so that no exit handler of the sanitizers changes
// the exit code it was told to end with.

#include <exception>
#include <string>
#include <system_error>

#include "config_check.h"
#include "process_actions.h"
#include "scenario.h"

namespace {

[[noreturn]] void Refuse(const std::string& why, int code = 1) {
  fake_core::WriteOut("FATAL[0000] fake-core: " + why + "\n");
  fake_core::ExitNow(code);
}

std::filesystem::path CheckCommandLine(int argc, char** argv) {
  const std::string expected = "expected \"run -c stdin -D <data folder>\"";
  if (argc != 6) Refuse(expected);
  const std::string words[] = {argv[1], argv[2], argv[3], argv[4]};
  if (words[0] != "run" || words[1] != "-c" || words[2] != "stdin" || words[3] != "-D") {
    Refuse(expected);
  }
  const std::filesystem::path dataFolder = fake_core::PathArgument(5, argv);
  std::error_code error;
  if (!std::filesystem::equivalent(std::filesystem::current_path(error), dataFolder, error)) {
    Refuse("the working directory is not the data folder");
  }
  return dataFolder;
}

}  // namespace

int main(int argc, char** argv) {
  if (fake_core::RunAsHolder(argc, argv)) fake_core::ExitNow(0);
  const std::filesystem::path dataFolder = CheckCommandLine(argc, argv);
  try {
    std::optional<fake_core::Json> scenario = fake_core::ScenarioFromFile(dataFolder);

    std::string configuration;
    if (!scenario || scenario->value("read_input", true)) {
      // Only a test's own file may hand the core text that is no configuration.
      const bool check = !scenario || scenario->value("check_config", true) != false;
      configuration = fake_core::ReadAllInput();
      if (check) {
        if (const std::optional<std::string> refusal = fake_core::RefusalOf(configuration)) {
          fake_core::WriteError(*refusal + "\n");
          fake_core::ExitNow(1);
        }
      }
      if (auto own = fake_core::ScenarioFromConfiguration(configuration)) scenario = own;
    }
    fake_core::RunSteps(scenario.value_or(fake_core::Json::object()), configuration, dataFolder);
  } catch (const fake_core::ScenarioError& e) {
    Refuse(std::string("bad scenario: ") + e.what(), fake_core::kScenarioRefused);
  } catch (const std::exception& e) {
    Refuse(std::string("scenario failed: ") + e.what());
  }
  fake_core::RunForever();
}
