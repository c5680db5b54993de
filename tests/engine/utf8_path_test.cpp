#include "engine/utf8_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace vx::engine {
namespace {

// "C:\Users\Иван\AppData": on Windows a narrow path of these bytes would be read in the ANSI code page.
const std::string kCyrillicFolder = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";

TEST(Utf8Path, ACyrillicNameIsTheSamePathBothWays) {
    const std::filesystem::path built = pathFromUtf8("profile/" + kCyrillicFolder + "/settings.json");
    EXPECT_EQ(utf8FromPath(built.filename()), "settings.json");
    EXPECT_TRUE(built.parent_path().filename().u8string() == u8"\u0418\u0432\u0430\u043D");
    EXPECT_TRUE(built.parent_path().filename().u16string() == u"\u0418\u0432\u0430\u043D");
    EXPECT_EQ(utf8FromPath(built), "profile/" + kCyrillicFolder + "/settings.json");
    EXPECT_EQ(utf8FromPath(std::filesystem::path(u"\u0418\u0432\u0430\u043D")), kCyrillicFolder);
}

TEST(Utf8Path, AFileUnderACyrillicFolderIsFoundWhereItWasMade) {
    std::random_device random;
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("vx-utf8-path-" + std::to_string(random()));
    const std::filesystem::path folder = pathFromUtf8(utf8FromPath(base) + "/" + kCyrillicFolder);
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    std::ofstream(folder / "settings.json") << "{}";

    // The same name made from UTF-16 text, as Windows gives it.
    const std::filesystem::path wide = base / std::filesystem::path(u"\u0418\u0432\u0430\u043D") / "settings.json";
    std::ifstream read(wide);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "{}");
    read.close();
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace vx::engine
