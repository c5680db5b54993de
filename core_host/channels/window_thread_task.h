#pragma once
// A task handed to the host's window thread by a thread that waits for it (the main window
// registers and shuts down the channels this way). The wait ends in every case: with the task's
// end, with its exception, or at once when the window thread refuses the task (it has stopped),
// including a task that a stopping runner drops unrun.

#include <functional>
#include <stdexcept>

#include "engine/task_runner.h"

namespace vx::host {

// The window thread did not run the task: it refused it or dropped it unrun.
class WindowTaskRefused : public std::runtime_error {
 public:
  WindowTaskRefused() : std::runtime_error("the window thread refused the task (it has stopped)") {}
};

// Runs `work` on the window thread and waits until it has run. Throws WindowTaskRefused when the
// window thread did not run it, and passes on whatever `work` threw; the window thread itself goes
// on either way. Called on the window thread, it runs `work` at once (a wait there would never
// end).
void RunOnWindowThread(engine::TaskRunner& windowThread, std::function<void()> work);

}  // namespace vx::host
