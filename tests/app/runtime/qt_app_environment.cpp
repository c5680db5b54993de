// One QCoreApplication for the whole test program: timers, posted calls and event loops need it.
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override { _app = new QCoreApplication(_argc, _argv); }
    void TearDown() override {
        delete _app;
        _app = nullptr;
    }

private:
    int _argc = 1;
    char _name[14] = "runtime_tests";
    char* _argv[2] = {_name, nullptr};
    QCoreApplication* _app = nullptr;
};

[[maybe_unused]] ::testing::Environment* const kQtApp = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace
