#pragma once
// An X display of the program's own, for a real window: an Xvfb that picks a free display number
// itself and names it once it listens, so programs started side by side never share one (nor the
// caller's display, whose keyboard focus they would take from each other).

#include <sys/types.h>

#include <string>

namespace vx::test {

class OwnDisplay {
public:
    // Starts the server and points DISPLAY and the Qt platform at it; `started()` tells whether
    // it came up.
    OwnDisplay();
    // Ends the server.
    ~OwnDisplay();
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    bool started() const { return _pid != 0; }

private:
    pid_t _pid = 0;
};

}  // namespace vx::test
