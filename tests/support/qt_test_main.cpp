// The main of every test program that needs Qt's event loop: one QCoreApplication for the whole
// program, so timers, posted calls and event loops work.
#include <QCoreApplication>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
