#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "platform/shell_folders/linux_shell_folders.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

EnvironmentLookup Environment(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(LinuxShellFolders, LocalApplicationDataFollowsTheDataHome) {
  EXPECT_EQ(LinuxShellFolders(Environment({{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}}))
                .LocalAppDataFolder(),
            std::filesystem::path("/d"));
  EXPECT_EQ(LinuxShellFolders(Environment({{"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}}))
                .LocalAppDataFolder(),
            std::filesystem::path("/h/.local/share"));
  // Without HOME the password database names the home folder.
  EXPECT_TRUE(LinuxShellFolders(Environment({})).LocalAppDataFolder());
}

// The user's own folders may lie behind links they made (a data home kept on another disk): each is
// named as it finally lies, so that nothing below it is reached through a link.
TEST(LinuxShellFolders, TheDataHomeIsNamedWhereItFinallyLies) {
  test::TempFolder temp;
  std::filesystem::create_directories(temp / "disk" / "share");
  std::filesystem::create_directory_symlink(temp / "disk" / "share", temp / "share-link");
  std::filesystem::create_directory_symlink(temp / "disk", temp / "disk-link");
  const std::filesystem::path disk = std::filesystem::canonical(temp / "disk");
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::filesystem::path lies;
  };
  const Case cases[] = {
      {"the data home a link", {{"XDG_DATA_HOME", (temp / "share-link").string()}}, disk / "share"},
      {"a parent of the data home a link",
       {{"XDG_DATA_HOME", (temp / "disk-link" / "share").string()}},
       disk / "share"},
      {"a data home not made yet behind a link",
       {{"XDG_DATA_HOME", (temp / "disk-link" / "new" / "share").string()}},
       disk / "new" / "share"},
      {"the home a link", {{"HOME", (temp / "disk-link").string()}}, disk / ".local" / "share"},
  };
  if (::geteuid() == 0) {
    // A link to another user's folder is no layout of this user's: named as given, so that the
    // walk below refuses it.
    std::filesystem::create_directory(temp / "foreign");
    ASSERT_EQ(::chown((temp / "foreign").c_str(), 12345, 12345), 0);
    std::filesystem::create_directory_symlink(temp / "foreign", temp / "foreign-link");
    EXPECT_EQ(LinuxShellFolders(Environment({{"XDG_DATA_HOME", (temp / "foreign-link").string()}}))
                  .LocalAppDataFolder(),
              temp / "foreign-link");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LinuxShellFolders(Environment(c.environment)).LocalAppDataFolder(), c.lies);
  }
}

TEST(LinuxShellFolders, TemporaryFolderIsOnlyAFolderThisUserAloneControls) {
  test::TempFolder temp;
  const auto uid = std::to_string(::geteuid());
  std::filesystem::create_directories(temp / "private");
  ::chmod((temp / "private").c_str(), 0700);
  std::filesystem::create_directories(temp / "shared");
  ::chmod((temp / "shared").c_str(), 0777);
  std::filesystem::create_directory_symlink(temp / "private", temp / "link");
  std::filesystem::create_directories(temp / "run" / uid);
  ::chmod((temp / "run" / uid).c_str(), 0700);

  auto folders = [&](const std::string& runtime, const std::string& runUser) {
    return LinuxShellFolders(Environment({{"XDG_RUNTIME_DIR", runtime}}), temp / runUser)
        .TempFolder();
  };
  EXPECT_EQ(folders((temp / "private").string(), "none"), std::filesystem::canonical(temp / "private"));
  EXPECT_EQ(folders((temp / "shared").string(), "none"), std::nullopt);
  // A runtime folder behind the user's own link is the folder it leads to.
  EXPECT_EQ(folders((temp / "link").string(), "none"), std::filesystem::canonical(temp / "private"));
  EXPECT_EQ(folders((temp / "shared").string(), "run"), temp / "run" / uid);
  ::chmod((temp / "run" / uid).c_str(), 0755);
  EXPECT_EQ(folders("", "run"), std::nullopt);
}

TEST(LinuxShellFolders, ModuleFileNameIsThisExecutable) {
  auto module = LinuxShellFolders().ModuleFileName();
  ASSERT_TRUE(module);
  EXPECT_EQ(module->filename(), "platform_shell_folders_tests");
}

}  // namespace
}  // namespace vx::platform
