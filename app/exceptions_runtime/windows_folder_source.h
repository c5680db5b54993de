#pragma once

#include <optional>
#include <string>

namespace vx {

// Where Windows lives ("C:\Windows"); none when it cannot be told. One source for the screen's
// program check and for the rules a tunnel starts with, so both refuse the same programs.
class WindowsFolderSource {
public:
    virtual ~WindowsFolderSource() = default;
    virtual std::optional<std::string> windowsFolder() const = 0;
};

// The folder the system names in the process environment ("SystemRoot").
class EnvironmentWindowsFolder final : public WindowsFolderSource {
public:
    std::optional<std::string> windowsFolder() const override;
};

}  // namespace vx
