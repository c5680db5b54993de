#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "platform/shell_folders/shell_folders.h"

namespace vx::test {

// The host looks for the core beside its executable; in tests that is the stage, not the test
// program. Every other folder is the system's.
class StageShellFolders final : public platform::ShellFolders {
public:
    StageShellFolders(platform::ShellFolders& system, std::filesystem::path executable)
        : _system(system), _executable(std::move(executable)) {}
    std::optional<std::filesystem::path> LocalAppDataFolder() override { return _system.LocalAppDataFolder(); }
    std::optional<std::filesystem::path> TempFolder() override { return _system.TempFolder(); }
    std::optional<std::filesystem::path> ModuleFileName() override { return _executable; }
    std::optional<std::filesystem::path> WindowsFolder() override { return _system.WindowsFolder(); }

private:
    platform::ShellFolders& _system;
    std::filesystem::path _executable;
};

}  // namespace vx::test
