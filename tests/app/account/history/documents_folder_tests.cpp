// Where the history database lives on Linux: the user's folder list, read without ever waiting.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "app/account/history/documents_folder.h"
#include "tests/support/temp_folder.h"

namespace vx {
namespace {

// Each case rebuilds the folders on disk and calls documentsFolderFor with a lookup backed by a
// map, so the HOME and XDG_CONFIG_HOME of the process running the test have no say in the answer.
TEST(DocumentsFolder, TheFolderListNamesItElseTheHomesDocuments) {
    test::TempFolder temp;
    const std::string home = (temp / "home").string();
    const std::string config = (temp / "config").string();
    struct Case {
        const char* name;
        const char* list;  // nullptr: no list; "FIFO": a FIFO in its place
        bool configHome;   // else the list is looked for in $HOME/.config
        std::optional<std::string> documents;
    };
    const Case cases[] = {
        {"$HOME in the list", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", true, home + "/Docs"},
        {"an absolute folder", "# a comment\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n", true, "/srv/docs"},
        {"the last entry counts", "XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", true, "/b"},
        {"a relative entry is none", "XDG_DOCUMENTS_DIR=\"docs\"\n", true, home + "/Documents"},
        {"no entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", true, home + "/Documents"},
        {"no list", nullptr, true, home + "/Documents"},
        {"a FIFO in the list's place", "FIFO", true, home + "/Documents"},
        {"the list under $HOME/.config", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", false, home + "/Papers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = c.configHome ? std::filesystem::path(config) : temp / "home" / ".config";
        // Both trees go before each case: a list left by the case before would answer for "no
        // list", and mkfifo fails when something already has the name.
        std::filesystem::remove_all(temp / "config");
        std::filesystem::remove_all(temp / "home");
        std::filesystem::create_directories(folder);
        const std::filesystem::path list = folder / "user-dirs.dirs";
        if (c.list && std::string_view(c.list) == "FIFO") {
            // Nothing ever opens the write end, so an ordinary blocking open for reading would
            // hang here. The case ends only if the reader gives up on the FIFO at once and falls
            // back to Documents.
            ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
        } else if (c.list) {
            std::ofstream(list) << c.list;
        }
        std::map<std::string, std::string> variables{{"HOME", home}};
        // Left unset in the last case, which makes the lookup fall back to .config under HOME.
        if (c.configHome) variables["XDG_CONFIG_HOME"] = config;
        const auto variable = [&](const char* name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
        };
        // The test creates none of the expected folders, so the result is a path worked out from
        // the texts, not a sign that the folder exists.
        EXPECT_EQ(documentsFolderFor(variable), c.documents);
    }
    EXPECT_EQ(documentsFolderFor([](const char*) { return std::optional<std::string>(); }), std::nullopt)
        << "no home and no list: none";
}

}  // namespace
}  // namespace vx
