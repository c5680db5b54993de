/*
 * Runs a table of texts through the expansion of %NAME% on FakeEnvironment, with the variables set
 * by the test.
 */
#include "platform/environment/fake_environment.h"
#include "platform/environment/linux_environment.h"

#include <gtest/gtest.h>

namespace vx::platform {
namespace {

TEST(ExpandEnvironmentStrings, SetNamesAreReplacedEverythingElseStays) {
  FakeEnvironment environment;
  environment.variables = {{"ProgramFiles", "C:\\Program Files"}, {"EMPTY", ""}};
  struct Case {
    const char* text;
    const char* expanded;
  };
  // The closing percent sign of an unset name can still open the next one: in %UNSET%ProgramFiles%
  // the part %UNSET stays and %ProgramFiles% is replaced.
  for (const Case& c : {
           Case{"%ProgramFiles%\\A\\a.exe", "C:\\Program Files\\A\\a.exe"},
           Case{"x%EMPTY%y", "xy"},
           Case{"%UNSET%\\a.exe", "%UNSET%\\a.exe"},
           Case{"%UNSET%ProgramFiles%", "%UNSETC:\\Program Files"},
           Case{"100% sure", "100% sure"},
           Case{"%%", "%%"},
           Case{"%programfiles%", "%programfiles%"},
           Case{"", ""},
       }) {
    EXPECT_EQ(environment.ExpandEnvironmentStrings(c.text), c.expanded) << c.text;
  }
}

}  // namespace
}  // namespace vx::platform
