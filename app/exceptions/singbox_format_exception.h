#pragma once
#include <stdexcept>
#include <string>

namespace vx {

// A core configuration that cannot be turned into what the Windows core runs: either a feature
// that has no Windows form (fixed English texts) or a tree of an unexpected shape.
class SingboxFormatException : public std::runtime_error {
public:
    explicit SingboxFormatException(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The failure for a tree whose member at `place` has the wrong kind.
inline SingboxFormatException shapeError(const std::string& place) {
    return SingboxFormatException("Unexpected configuration shape at " + place);
}

}  // namespace vx
