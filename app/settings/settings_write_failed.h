#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace vx {

// A change the settings back end did not store: a full or read-only disk, say, never the backend's
// or the network's doing. Its text names the keys (the step) and the back end's reason, never a
// value; `cause` is the back end's own failure, when it threw one.
class SettingsWriteFailed : public std::runtime_error {
public:
    SettingsWriteFailed(const std::string& step, const std::string& reason, std::exception_ptr cause = nullptr)
        : std::runtime_error("the settings back end did not store " + step + ": " + reason), _cause(std::move(cause)) {}

    const std::exception_ptr& cause() const { return _cause; }

private:
    std::exception_ptr _cause;
};

}  // namespace vx
