// The main of the screen tests: a real window needs a display, and the program starts its own
// Xvfb (Mesa's software GL renders the shader effects the offscreen platform cannot).

#include <QGuiApplication>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/own_display.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    const vx::test::OwnDisplay display;
    if (!display.started()) {
        fprintf(stderr, "Xvfb could not start\n");
        return 1;
    }
    // The style the product gets: nothing in it names one, so the platform's default (Fusion here).
    unsetenv("QT_QUICK_CONTROLS_STYLE");
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
