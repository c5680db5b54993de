/*
 * Finds the user's documents folder and remembers it for the process. On Linux the environment
 * leads to the user's folder list, whose entry wins over the plain Documents folder under the
 * home; elsewhere Qt is asked. Relative paths are dropped at each stage, so the result does not
 * depend on the working directory.
 */
#include "app/account/history/documents_folder.h"

#include <QStandardPaths>

#include <cstdlib>
#include <sstream>

#include "bounded_input/bounded_file.h"

namespace vx {
namespace {

constexpr std::uintmax_t kMaxListBytes = 64 * 1024;

std::optional<std::string> environmentVariable(const char* name) {
    // A variable set to an empty text counts as unset.
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> folderListPath(const EnvironmentVariable& variable) {
    if (const auto config = variable("XDG_CONFIG_HOME"); config && config->starts_with('/')) {
        return *config + "/user-dirs.dirs";
    }
    if (const auto home = variable("HOME"); home && home->starts_with('/')) return *home + "/.config/user-dirs.dirs";
    return std::nullopt;
}

// The last XDG_DOCUMENTS_DIR entry that names a folder, as the shell that reads the list has it.
std::optional<std::string> documentsEntry(const std::string& list, const std::optional<std::string>& home) {
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    std::istringstream lines(list);
    std::string line;
    std::optional<std::string> named;
    while (std::getline(lines, line)) {
        // The key has to start the line, so commented or indented entries are passed over.
        if (!line.starts_with(kKey)) continue;
        std::string value = line.substr(kKey.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        // Trailing blanks and a carriage return are gone by now; with them the closing quote would
        // not be the last character and both quotes would stay.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // With the home /home/u, "$HOME/Docs" becomes /home/u/Docs; 5 is the length of "$HOME".
        // Without a home the entry is skipped and an earlier one stands.
        if (value.starts_with("$HOME")) {
            if (!home) continue;
            value = *home + value.substr(5);
        }
        if (value.starts_with('/')) named = value;
    }
    return named;
}

std::optional<std::string> lookUp() {
#ifdef __linux__
    return documentsFolderFor(environmentVariable);
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
#endif
}

}  // namespace

std::optional<std::string> userDocumentsFolder() {
    // Initialized once, even with several threads calling, so later changes to the environment or
    // the list have no effect.
    static const std::optional<std::string> folder = lookUp();
    return folder;
}

std::optional<std::string> documentsFolderFor(const EnvironmentVariable& variable) {
    std::optional<std::string> home = variable("HOME");
    if (home && !home->starts_with('/')) home.reset();
    if (const std::optional<std::string> list = folderListPath(variable)) {
        const BoundedFile read = readBoundedFile(*list, kMaxListBytes);
        // With any other status the lookup goes on to the default below.
        if (read.status == BoundedFile::Status::read) {
            if (std::optional<std::string> named = documentsEntry(read.bytes, home)) return named;
        }
    }
    // Tested after the list, because an absolute entry found through XDG_CONFIG_HOME works without
    // a home.
    if (!home) return std::nullopt;
    return *home + "/Documents";
}

}  // namespace vx
