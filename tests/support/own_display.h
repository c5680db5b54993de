#pragma once
// An X display of the test program's own, from the project's Xvfb starter (scripts/xvfb): a number
// no other server holds, claimed by the server's lock, named once the server serves there. Never
// the caller's display: programs started side by side on one would take its keyboard focus from
// each other.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace vx::test {

class OwnDisplay {
public:
    // Empty name() when no server could start; the starter says why on standard error.
    OwnDisplay() {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        // Kept off descriptor 3, which the child's copy takes without close-on-exec.
        const int writer = ::fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
        ::close(ready[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, writer, 3);
        const char* argv[] = {VX_DISPLAY_STARTER, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten",
                              "tcp", nullptr};
        const bool spawned =
            ::posix_spawn(&pid_, VX_DISPLAY_STARTER, &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(writer);
        std::string number;
        if (spawned) {
            // Bounded by the starter itself: the pipe ends when it exits.
            char c = 0;
            while (::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        } else {
            pid_ = 0;
        }
        ::close(ready[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    // Ends the server and waits until it has given its number back.
    ~OwnDisplay() {
        if (pid_ == 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    const std::string& name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

}  // namespace vx::test
