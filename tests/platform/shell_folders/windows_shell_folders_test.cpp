/*
 * Asks Windows for this user's folders and the running program's path, and checks that the answers
 * are there and lead to something that exists. Properties are checked instead of full paths, since
 * those differ between machines and accounts.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/shell_folders/windows_shell_folders.h"

namespace vx::platform {
namespace {

TEST(WindowsShellFolders, KnownFoldersOfThisUserAndTheModule) {
  WindowsShellFolders folders;
  const auto local = folders.LocalAppDataFolder();
  ASSERT_TRUE(local);
  EXPECT_TRUE(std::filesystem::is_directory(*local)) << local->string();
  EXPECT_TRUE(local->is_absolute());

  const auto module = folders.ModuleFileName();
  ASSERT_TRUE(module);
  // The test program's own name: renaming its build target breaks this line.
  EXPECT_EQ(module->filename(), "platform_shell_folders_windows_tests.exe");
  EXPECT_TRUE(std::filesystem::exists(*module));

  const auto temp = folders.TempFolder();
  ASSERT_TRUE(temp) << "the user's own temporary folder";
  EXPECT_TRUE(std::filesystem::is_directory(*temp));

  const auto windows = folders.WindowsFolder();
  ASSERT_TRUE(windows) << "the folder Windows is installed in";
  EXPECT_TRUE(std::filesystem::is_directory(*windows)) << windows->string();
  EXPECT_TRUE(windows->is_absolute());
}

}  // namespace
}  // namespace vx::platform
