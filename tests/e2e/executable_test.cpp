// Starts the real executable offscreen and follows it through start-up and a clean exit.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>

#include "tests/support/eventually.h"

namespace {

using namespace std::chrono_literals;

class RunningExecutable {
public:
    RunningExecutable() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The host's data folder and its emulated Windows stores stay inside this test.
        QDir(home_.path()).mkdir("data");
        QDir(home_.path()).mkdir("run");
        QFile::setPermissions(home_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_DATA_HOME", home_.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home_.filePath("run"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QString::fromUtf8(VX_EXECUTABLE), {});
    }
    ~RunningExecutable() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Bounded: the executable prints its lines on its own time; gives up early when it has ended.
    bool waitForLine(const QByteArray& needle, std::chrono::milliseconds limit) {
        bool found = false;
        vx::test::eventually(
            [&] {
                output_ += process_.readAll();
                found = output_.contains(needle);
                return found || process_.state() == QProcess::NotRunning;
            },
            limit, [&] { process_.waitForReadyRead(100); });
        return found;
    }

    int terminate(int timeoutMs) {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(timeoutMs)) return -1;
        output_ += process_.readAll();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }

    const QByteArray& output() const { return output_; }
    bool started() { return process_.waitForStarted(5000); }

    QString dataHome() const { return home_.filePath("data"); }

private:
    QTemporaryDir home_;
    QProcess process_;
    QByteArray output_;
};

TEST(Executable, ShowsTheApplicationAnswersItsChannelAndExitsCleanly) {
    RunningExecutable app;
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(app.waitForLine("[boot.v1] core channel prepare=true", 30s)) << app.output().toStdString();
    ASSERT_TRUE(app.waitForLine("[window] first frame", 30s)) << app.output().toStdString();
    EXPECT_EQ(app.terminate(15000), 0) << app.output().toStdString();
    EXPECT_TRUE(QDir(app.dataHome()).exists("veltrix-emulation")) << "the native host did not start";
    EXPECT_FALSE(app.output().contains("ERROR: AddressSanitizer")) << app.output().toStdString();
    EXPECT_FALSE(app.output().contains("runtime error:")) << app.output().toStdString();
}

} // namespace
