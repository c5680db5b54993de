#include "tests/support/own_display.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace vx::test {
namespace {

pid_t startXvfb(std::string& display) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return 0;
    // Kept off descriptor 3, which the child's copy takes without close-on-exec.
    const int writer = fcntl(ready[1], F_DUPFD_CLOEXEC, 10);
    close(ready[1]);
    ready[1] = writer;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writer, 3);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", nullptr};
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ready[1]);
    std::string number;
    if (spawned) {
        // Bounded by Xvfb itself: the pipe ends when it exits.
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    }
    close(ready[0]);
    if (!spawned) return 0;
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    display = ":" + number;
    return pid;
}

}  // namespace

OwnDisplay::OwnDisplay() {
    std::string display;
    _pid = startXvfb(display);
    if (!_pid) return;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Mesa unloads its driver at exit, which leaves the leak checker with unnamed frames that no
    // suppression can match; kept loaded, its leaks carry its name.
    dlopen("swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
}

OwnDisplay::~OwnDisplay() {
    if (!_pid) return;
    kill(_pid, SIGTERM);
    waitpid(_pid, nullptr, 0);
}

}  // namespace vx::test
