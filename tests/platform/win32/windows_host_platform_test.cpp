/*
 * Asks the real Windows platform for the local app-data folder, opens the data folder through it,
 * and checks that the result is the Veltrix directory directly beneath and exists on disk.
 */
#include "platform/win32/windows_host_platform.h"

#include <gtest/gtest.h>

#include "core_host/data_folder.h"

namespace vx::host {
namespace {

TEST(WindowsHostPlatform, TheDataFolderIsTheUsersOwnUnderLocalAppData) {
  WindowsHostPlatform windows;
  const auto local = windows.platform().shellFolders.LocalAppDataFolder();
  ASSERT_TRUE(local);
  const std::filesystem::path folder = OpenDataFolder(windows.platform())->Path();
  EXPECT_EQ(folder, *local / "Veltrix");
  EXPECT_EQ(windows.platform().files.Query(folder), platform::PathKind::Directory);
}

}  // namespace
}  // namespace vx::host
