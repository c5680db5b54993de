#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vx {

// The user's documents folder, where the history database lives; none when there is none. Looked
// up once per process and kept: on Linux by documentsFolderFor over the process's environment,
// elsewhere as the system names it.
std::optional<std::string> userDocumentsFolder();

// The Linux rule: XDG_DOCUMENTS_DIR ("$HOME/..." or an absolute path) of the user's folder list
// ($XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/.config/user-dirs.dirs), else $HOME/Documents. The
// list is read through the bounded reader, so a FIFO or a device in its place never holds the
// window: it counts as no list.
using EnvironmentVariable = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> documentsFolderFor(const EnvironmentVariable& variable);

}  // namespace vx
