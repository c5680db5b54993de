// The main of every test program that needs Qt's event loop: one QCoreApplication for the whole
// program, so timers, posted calls and event loops work.
#include <QCoreApplication>

#include <gmock/gmock.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    // As the product has it: no compiled QML written to or read from the user's cache.
    setenv("QML_DISABLE_DISK_CACHE", "1", 1);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
