/*
 * Checks the expansion against the real process environment: the test sets its variables with the
 * wide system call and expects UTF-8 back, whatever the case of the name.
 */
#include <gtest/gtest.h>
#include <windows.h>
// windows.h names ExpandEnvironmentStringsW after the method under test.
#undef ExpandEnvironmentStrings

#include "platform/environment/windows_environment.h"

namespace vx::platform {
namespace {

TEST(WindowsEnvironment, ExpandsSetNamesWithoutRegardToCaseAndLeavesTheRest) {
  ::SetEnvironmentVariableW(L"VX_TEST_APP", L"C:\\Program Files\\Приложение");
  ::SetEnvironmentVariableW(L"VX_TEST_LONG", std::wstring(20000, L'l').c_str());
  WindowsEnvironment environment;
  // The last case grows from 14 characters to 20000, so the result's size cannot be guessed from
  // the text's.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"%VX_TEST_APP%\\app.exe", "C:\\Program Files\\Приложение\\app.exe"},
      {"%vx_test_app%", "C:\\Program Files\\Приложение"},
      {"%VX_TEST_UNSET%\\x", "%VX_TEST_UNSET%\\x"},
      {"100% sure", "100% sure"},
      {"", ""},
      {"%VX_TEST_LONG%", std::string(20000, 'l')},
  };
  for (const auto& [text, expanded] : cases) {
    EXPECT_EQ(environment.ExpandEnvironmentStrings(text), expanded) << text;
  }
}

}  // namespace
}  // namespace vx::platform
