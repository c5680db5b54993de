#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

struct Ran {
  std::string out;
  std::string err;
  int code = -1;
};

// In a folder of its own, with a data home of its own, and never for long: a program that took
// the command line for a start would serve until the bound ends it (exit 124).
Ran RunSandbox(const std::filesystem::path& folder, const std::string& arguments) {
  const std::string dir = folder.string();
  const vx::test::ShellRun ran =
      vx::test::RunShell("cd '" + dir + "' && XDG_DATA_HOME='" + dir + "/data' timeout -k 5 20 '" VX_SANDBOX
                         "' --ephemeral " + arguments + " 2>'" + dir + "/err'");
  return Ran{ran.output, vx::test::ReadAll(folder / "err"), ran.code};
}

// Whatever the command line asks, nothing but the captured error output may appear in its folder.
bool StartedNothing(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() != "err") return false;
  }
  return true;
}

TEST(SandboxOptions, HelpListsTheOptionsAndStartsNothing) {
  vx::test::TempFolder folder;
  const Ran ran = RunSandbox(folder.path(), "--help");
  EXPECT_EQ(ran.code, 0) << ran.out << ran.err;
  for (const char* option : {"--certs <folder>", "--data <folder>", "--fresh", "--ephemeral", "--client-version",
                             "--help"}) {
    EXPECT_NE(ran.out.find(option), std::string::npos) << option << "\n" << ran.out;
  }
  EXPECT_TRUE(ran.err.empty()) << ran.err;
  EXPECT_TRUE(StartedNothing(folder.path()));
}

TEST(SandboxOptions, ACommandLineItDoesNotUnderstandIsNamedAndStartsNothing) {
  struct Case {
    const char* arguments;
    const char* line;
  } cases[] = {
      {"--bogus", "sandbox: unknown option --bogus (--help lists the options)\n"},
      {"--fresh -h", "sandbox: unknown option -h (--help lists the options)\n"},
      {"--data", "sandbox: --data needs a value (--help lists the options)\n"},
      {"--client-version later",
       "sandbox: --client-version takes current, optional or required, not later (--help lists the options)\n"},
  };
  for (const Case& c : cases) {
    vx::test::TempFolder folder;
    const Ran ran = RunSandbox(folder.path(), c.arguments);
    EXPECT_EQ(ran.code, 2) << c.arguments << "\n" << ran.out << ran.err;
    EXPECT_EQ(ran.err, c.line) << c.arguments;
    EXPECT_TRUE(ran.out.empty()) << c.arguments << "\n" << ran.out;
    EXPECT_TRUE(StartedNothing(folder.path())) << c.arguments;
  }
}

}  // namespace
