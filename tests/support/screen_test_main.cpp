// The main of the screen tests: a real window needs a display, so without one the program starts
// its own Xvfb (Mesa's software GL renders the shader effects the offscreen platform cannot).

#include <QGuiApplication>

#include <gmock/gmock.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/eventually.h"

extern char** environ;

namespace {

pid_t startXvfb(std::string& display) {
    for (int number = 90 + getpid() % 200; number < 400; ++number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
        display = ":" + std::to_string(number);
        std::string screen = "1280x1024x24";
        const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
        if (vx::test::eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10))) return pid;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    pid_t xvfb = 0;
    const char* current = std::getenv("DISPLAY");
    if (!current || !*current) {
        std::string display;
        xvfb = startXvfb(display);
        if (!xvfb) {
            fprintf(stderr, "no display and Xvfb could not start\n");
            return 1;
        }
        setenv("DISPLAY", display.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Mesa unloads its driver at exit, which leaves the leak checker with unnamed frames that no
    // suppression can match; kept loaded, its leaks carry its name.
    dlopen("swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    setenv("QT_QUICK_CONTROLS_STYLE", "Basic", 0);
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (xvfb) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return result;
}
