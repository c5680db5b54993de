/*
 * Runs the sandbox program through the shell and checks what it prints, the code it ends with and
 * the files it leaves. RunSandbox is for command lines that should end by themselves, with
 * StartedNothing looking afterwards for traces of a start. ServeOnce instead lets the backend come
 * up, interrupts it and hands back its error output. The certificate test calls ServeOnce on the
 * same folder again and again, because it is about what a restart finds there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/shell_command.h"
#include "tests/support/temp_folder.h"

namespace {

// Keeps the two streams apart, which the one output of a ShellRun cannot do by itself.
struct Ran {
  std::string out;
  std::string err;
  int code = -1;
};

// In a folder of its own, with a data home of its own, and never for long: a program that took
// the command line for a start would serve until the bound ends it (exit 124).
Ran RunSandbox(const std::filesystem::path& folder, const std::string& arguments,
               const std::string& environment = "") {
  const std::string dir = folder.string();
  // The environment text stands before the command as a shell assignment, so
  // VX_SANDBOX_LISTS_TIMES=1001 holds for this one run only. After 20 seconds timeout asks the
  // program to end, and 5 seconds later it kills it.
  const vx::test::ShellRun ran =
      vx::test::RunShell("cd '" + dir + "' && " + environment + " XDG_DATA_HOME='" + dir +
                         "/data' timeout -k 5 20 '" VX_SANDBOX "' --ephemeral " + arguments + " 2>'" + dir + "/err'");
  // Standard error went to a file in the folder, so ran.output holds standard output alone.
  return Ran{ran.output, vx::test::ReadAll(folder / "err"), ran.code};
}

// Whatever the command line asks, nothing but the captured error output may appear in its folder.
bool StartedNothing(const std::filesystem::path& folder) {
  // A data folder or a certificate folder would show up as a further entry and give the start
  // away.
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
                             "VX_SANDBOX_CLIENT_VERSION", "VX_SANDBOX_APP_VERSION=0.4.14", "--lists-times <n>",
                             "VX_SANDBOX_LISTS_TIMES=100", "--help"}) {
    // Looks for pieces and not for the whole text, so the wording around them and their order may
    // change freely.
    EXPECT_NE(ran.out.find(option), std::string::npos) << option << "\n" << ran.out;
  }
  // What a newcomer signs in with: every code with the account it signs in and what that shows.
  for (const char* line : {"111111  700100200  Full VPN subscription", "222222  700100201  no subscription",
                           "555555  700100202  subscription expired", "666666  700100203  access revoked",
                           "121212  700100206  trial", "333333", "444444", "888888", "700100204", "700100205",
                           "PROMO-GIFT"}) {
    EXPECT_NE(ran.out.find(line), std::string::npos) << line << "\n" << ran.out;
  }
  EXPECT_TRUE(ran.err.empty()) << ran.err;
  EXPECT_TRUE(StartedNothing(folder.path()));
}

// Starts the backend until it serves, then stops it as Ctrl-C does; its error output is returned.
std::string ServeOnce(const std::filesystem::path& folder) {
  const std::string dir = folder.string();
  // Waits up to 1200 times 0.1 seconds, about two minutes, for the line that names the CA folder.
  // kill -0 only asks whether the process still lives, so a backend that failed early ends the
  // wait at once. The final wait lets it finish before the error file is read. The certificate
  // folder is given relative to the working folder, so messages name it "certs".
  vx::test::RunShell("cd '" + dir + "' && { XDG_DATA_HOME='" + dir + "/data' '" VX_SANDBOX
                     "' --ephemeral --certs certs >out 2>err & pid=$!; "
                     "for i in $(seq 1 1200); do grep -q ', CA in ' out && break; kill -0 $pid || break; sleep 0.1; done; "
                     "kill -INT $pid; wait $pid; } >/dev/null 2>&1");
  return vx::test::ReadAll(folder / "err");
}

TEST(SandboxCertificates, ARestartedBackendKeepsItsCaAndReplacesOnlyASetThatCannotServe) {
  vx::test::TempFolder folder;
  EXPECT_EQ(ServeOnce(folder.path()), "");
  const std::string ca = vx::test::ReadAll(folder.path() / "certs/ca.pem");
  const std::string server = vx::test::ReadAll(folder.path() / "certs/server.pem");
  // Later checks compare this text with itself after a restart, which would prove nothing if it
  // held no certificate.
  ASSERT_NE(ca.find("BEGIN CERTIFICATE"), std::string::npos);
  // The second start has to find the set of the first one usable and keep quiet about it.
  EXPECT_EQ(ServeOnce(folder.path()), "");
  EXPECT_EQ(vx::test::ReadAll(folder.path() / "certs/ca.pem"), ca);
  EXPECT_EQ(vx::test::ReadAll(folder.path() / "certs/server.pem"), server);

  // A server certificate of another CA's set: a new set, and the line says why.
  vx::test::TempFolder other;
  EXPECT_EQ(ServeOnce(other.path()), "");
  // Without overwrite_existing the copy would fail on the server.pem already there. The folder now
  // holds its own CA beside a server certificate issued by another.
  std::filesystem::copy_file(other.path() / "certs/server.pem", folder.path() / "certs/server.pem",
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(ServeOnce(folder.path()), "sandbox: the certificates in certs do not belong together, so a new CA is "
                                      "made: a client that trusted the old one must be started again\n");
  EXPECT_NE(vx::test::ReadAll(folder.path() / "certs/ca.pem"), ca);
  // The new set has to be a whole one: the next start takes it without a word.
  EXPECT_EQ(ServeOnce(folder.path()), "");
}

TEST(SandboxOptions, ACommandLineItDoesNotUnderstandIsNamedAndStartsNothing) {
  struct Case {
    const char* arguments;
    const char* line;
    // Rows that test an option leave this out; the rows for variables give an empty command line
    // instead.
    const char* environment = "";
  } cases[] = {
      {"--bogus", "sandbox: unknown option --bogus (--help lists the options)\n"},
      {"--fresh -h", "sandbox: unknown option -h (--help lists the options)\n"},
      {"--data", "sandbox: --data needs a value (--help lists the options)\n"},
      {"--client-version later",
       "sandbox: --client-version takes current, optional or required, not later (--help lists the options)\n"},
      {"",
       "sandbox: VX_SANDBOX_CLIENT_VERSION takes current, optional or required, not Required (--help lists the "
       "options)\n",
       "VX_SANDBOX_CLIENT_VERSION=Required"},
      {"--lists-times 0", "sandbox: --lists-times takes a whole number from 1 to 1000, not 0 (--help lists the options)\n"},
      {"--lists-times 12x",
       "sandbox: --lists-times takes a whole number from 1 to 1000, not 12x (--help lists the options)\n"},
      {"", "sandbox: VX_SANDBOX_LISTS_TIMES takes a whole number from 1 to 1000, not 1001 (--help lists the options)\n",
       "VX_SANDBOX_LISTS_TIMES=1001"},
  };
  // The numbers 0 and 1001 lie just outside 1 to 1000, 12x begins like a number, and "Required"
  // differs from an accepted word only in its capital.
  for (const Case& c : cases) {
    vx::test::TempFolder folder;
    const Ran ran = RunSandbox(folder.path(), c.arguments, c.environment);
    // Code 2 tells a misunderstood command line from a program that served until the time limit,
    // which would give 124.
    EXPECT_EQ(ran.code, 2) << c.arguments << "\n" << ran.out << ran.err;
    EXPECT_EQ(ran.err, c.line) << c.arguments;
    EXPECT_TRUE(ran.out.empty()) << c.arguments << "\n" << ran.out;
    EXPECT_TRUE(StartedNothing(folder.path())) << c.arguments;
  }
}

}  // namespace
