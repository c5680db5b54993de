// The main of the screen tests: a real window needs a display, and the program starts its own
// Xvfb (Mesa's software GL renders the shader effects the offscreen platform cannot).

#include <QGuiApplication>

#include <gmock/gmock.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "app/ui/shell/compiled_qml.h"
#include "tests/support/own_display.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const vx::test::OwnDisplay display;
    if (display.name().empty()) {
        fprintf(stderr, "Xvfb could not start\n");
        return 1;
    }
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Mesa unloads its driver at exit, which leaves the leak checker with unnamed frames that no
    // suppression can match; kept loaded, its leaks carry its name.
    dlopen("swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    // The style the product gets: nothing in it names one, so the platform's default (Fusion here).
    unsetenv("QT_QUICK_CONTROLS_STYLE");
    // As the product has it: the compiled-in QML, nothing written to or read from a cache.
    vx::ui::KeepCompiledQmlOffDisk();
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
