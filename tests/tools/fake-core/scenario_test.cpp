#include <gtest/gtest.h>

#include <filesystem>
#include <vector>
#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"
#include "tools/fake-core/scenario.h"

namespace fake_core {
namespace {

using Ran = vx::test::ShellRun;

// The configuration goes in through standard input, as the host sends it.
Ran RunCoreIn(const std::filesystem::path& folder, const std::string& configuration) {
  // The folder is both the core's working folder and its data folder, so this file lies beside
  // whatever the core writes there.
  vx::test::WriteAll(folder / "configuration.json", configuration);
  const std::string data = folder.string();
  const std::string command = "cd '" + data + "' && '" VX_STAGE_DIR "/bin/sing-box.exe' run -c stdin -D '" +
                              data + "' < configuration.json 2>&1";
  // Both streams come back as one text, and no pipe follows the core, so the code is the core's
  // own.
  return vx::test::RunShell(command);
}

// Takes the temporary folder itself as the data folder. A scenario that makes the core write
// beside its data folder needs RunCoreIn with a subfolder instead, so that those files stay inside
// the temporary folder.
Ran RunCore(const vx::test::TempFolder& folder, const std::string& configuration) {
  return RunCoreIn(folder.path(), configuration);
}

TEST(FakeCoreScenario, AValueOfTheWrongKindIsRefusedBeforeAnyStepRuns) {
  struct Row {
    std::string steps;
    std::string complaint;
  };
  // The values sit at the edges of what a step takes: 256 is one above the largest exit code, 1.5
  // is no whole number, and 1e30 fits no integer type. The row with "ok" shows that steps are
  // counted from 1 and that a bad second step keeps the good first one from running.
  const std::vector<Row> rows = {
      {R"([{"print": 5}])", R"(step 1: "print" must be text)"},
      {R"([{"write": ["x"]}])", R"(step 1: "write" must be text)"},
      {R"([{"fill": -1}])", R"(step 1: "fill" must be a count)"},
      {R"([{"fill": 1.5}])", R"(step 1: "fill" must be a count)"},
      {R"([{"fill": 1e30}])", R"(step 1: "fill" must be a count)"},
      {R"([{"print": "ok"}, {"exit": 1e30}])", R"(step 2: "exit" must be an exit code)"},
      {R"([{"exit": 256}])", R"(step 1: "exit" must be an exit code)"},
      {R"([{"sleep_ms": "soon"}])", R"(step 1: "sleep_ms" must be milliseconds)"},
      {R"([{"spawn_holder": -5}])", R"(step 1: "spawn_holder" must be milliseconds)"},
      {R"([{"crash": 11}])", R"(step 1: "crash" must be text)"},
      {R"([5])", "step 1 must be an object"},
      {R"({"print": "x", "exit": 9})", R"("steps" must be a list)"},
  };
  for (const Row& row : rows) {
    vx::test::TempFolder folder;
    // A step that is let through must not leave the core running: it exits with 9 then.
    std::string steps = row.steps;
    // [{"print": 5}] becomes [{"print": 5}, {"exit": 9}]. The row whose steps are an object ends
    // in a brace and stays as it is.
    if (steps.back() == ']') steps.insert(steps.size() - 1, R"(, {"exit": 9})");
    const Ran ran = RunCore(folder, R"({"fake_core":{"steps":)" + steps + "}}");
    EXPECT_EQ(ran.code, kScenarioRefused) << row.steps << "\n" << ran.output;
    // The complaint must stand at the very start of the output, so text printed by an earlier step
    // would fail the row.
    EXPECT_EQ(ran.output.rfind("FATAL[0000] fake-core: bad scenario: " + row.complaint, 0), 0u)
        << row.steps << "\n" << ran.output;
  }
}

// Before its start line the core brings its tunnel adapter up in the emulation beside its data
// folder (as the host's: "Veltrix" in the user's data home), with the address after its own as
// the DNS server; a scenario may give it others or none.
TEST(FakeCoreScenario, BringsItsTunnelAdapterUpBeforeItsStartLine) {
  struct Row {
    std::string scenario;
    std::vector<std::string> servers;
  };
  for (const Row& row : {Row{"", {"172.19.0.2"}}, Row{R"("tunnel_dns": [], )", {}},
                         Row{R"("tunnel_dns": ["10.9.9.9", "fd00::53"], )", {"10.9.9.9", "fd00::53"}}}) {
    vx::test::TempFolder home;
    // The data folder lies one level down, because the emulation's folder is made beside it and
    // has to end up inside the temporary one.
    const std::filesystem::path data = home / "Veltrix";
    std::filesystem::create_directories(data);
    const Ran ran = RunCoreIn(
        data, R"({"inbounds": [{"type": "mixed"}, {"type": "tun", "interface_name": "Veltrix",
                  "address": ["fdfe:dcba:9876::1/126", "172.19.0.1/30"]}],
                  "fake_core": {)" + row.scenario + R"("steps": [{"start_line": true}, {"exit": 0}]}})");
    EXPECT_EQ(ran.code, 0) << ran.output;
    EXPECT_EQ(ran.output, std::string(kStartLine) + "\n");
    // The false makes a parse failure give a discarded value instead of an exception, and the next
    // check then reports it as no object.
    const Json table = Json::parse(vx::test::ReadAll(home / "veltrix-emulation" / "tunnel-adapters.json"),
                                   nullptr, false);
    ASSERT_TRUE(table.is_object()) << row.scenario;
    ASSERT_EQ(table["adapters"].size(), 1u) << row.scenario;
    const Json& adapter = table["adapters"][0];
    EXPECT_EQ(adapter["name"], "Veltrix");
    EXPECT_EQ(adapter["dns_servers"].get<std::vector<std::string>>(), row.servers) << row.scenario;
    EXPECT_GT(adapter["owner_pid"].get<long>(), 0);
  }

  // A single text is refused even though it would be a fitting list entry. The run ends before an
  // adapter matters, so the temporary folder can serve as the data folder.
  vx::test::TempFolder home;
  const Ran refused = RunCore(home, R"({"inbounds": [], "fake_core": {"tunnel_dns": "8.8.8.8", "steps": []}})");
  EXPECT_EQ(refused.code, kScenarioRefused);
  EXPECT_EQ(refused.output, "FATAL[0000] fake-core: bad scenario: \"tunnel_dns\" must be a list of texts\n");
}

TEST(FakeCoreScenario, AReadInputThatIsNoBooleanIsRefused) {
  vx::test::TempFolder folder;
  // The scenario comes from a file here, as the configuration "{}" carries none. An exit code of 9
  // would tell that the steps ran in spite of the bad value.
  vx::test::WriteAll(folder / kScenarioFile, R"({"read_input": 5, "steps": [{"exit": 9}]})");
  const Ran ran = RunCore(folder, "{}");
  EXPECT_EQ(ran.code, kScenarioRefused);
  EXPECT_EQ(ran.output, "FATAL[0000] fake-core: bad scenario: \"read_input\" must be true or false\n");
}

TEST(FakeCoreScenario, FittingValuesRunAsBefore) {
  vx::test::TempFolder folder;
  const Ran ran = RunCore(
      folder, R"({"fake_core":{"steps":[{"print": "step 1 ran"}, {"fill": 3}, {"exit": 7}]}})");
  EXPECT_EQ(ran.code, 7);
  // "print" ends its text with a newline and "fill" writes three x without one, in the order of
  // the steps.
  EXPECT_EQ(ran.output, "step 1 ran\nxxx");
}

TEST(FakeCoreScenario, KeepsTheConfigurationItReceivedByteForByte) {
  vx::test::TempFolder folder;
  // The Cyrillic name and the final newline would show a copy that was parsed and written out
  // again, since escapes or a lost newline would change the bytes.
  const std::string configuration =
      "{\"route\":{\"rules\":[{\"domain_suffix\":[\"пример.рф\"]}]},"
      "\"fake_core\":{\"steps\":[{\"keep_config\": true}, {\"exit\": 0}]}}\n";
  const Ran ran = RunCore(folder, configuration);
  EXPECT_EQ(ran.code, 0) << ran.output;
  EXPECT_EQ(vx::test::ReadAll(folder / kReceivedConfigFile), configuration);
  // Nothing may stay behind under the .partial name once the copy is complete.
  EXPECT_FALSE(std::filesystem::exists(folder / (std::string(kReceivedConfigFile) + ".partial")));
}

}  // namespace
}  // namespace fake_core
