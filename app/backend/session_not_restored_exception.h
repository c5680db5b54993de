#pragma once

#include <stdexcept>

namespace vx {

// A request that needs the session was refused because the stored session was not restored yet
// (or could not be read at all: storage unavailable).
class SessionNotRestoredException : public std::runtime_error {
public:
    explicit SessionNotRestoredException(bool storageUnavailable)
        : std::runtime_error(storageUnavailable ? "SessionNotRestoredException(storageUnavailable)"
                                                : "SessionNotRestoredException"),
          _storageUnavailable(storageUnavailable) {}

    bool storageUnavailable() const { return _storageUnavailable; }

private:
    bool _storageUnavailable;
};

}  // namespace vx
