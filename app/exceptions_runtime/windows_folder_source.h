#pragma once

#include <optional>
#include <string>

#include <QCoro/QCoroTask>

namespace vx {

// Where Windows lives ("C:\Windows"); none when it cannot be told. One source for the screen's
// program check and for the rules a tunnel starts with, so both refuse the same programs.
class WindowsFolderSource {
public:
    virtual ~WindowsFolderSource() = default;
    virtual std::optional<std::string> windowsFolder() const = 0;
    // Finds the folder out where that takes asking someone; never fails. The default knows it.
    virtual QCoro::Task<> learn();
};

}  // namespace vx
