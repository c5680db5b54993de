// The run command's processes started by the test: the stand-in backend and VXVPN trusting its CA,
// a later launch handing its link over, and the maintenance switch.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <string>

#include "tests/support/eventually.h"

namespace {

using namespace std::chrono_literals;

// One process of the run, its output collected as it comes.
class RunProcess {
public:
    RunProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& env) {
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, arguments);
    }
    ~RunProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool waitForLine(const QByteArray& needle, std::chrono::milliseconds limit = 30s) {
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
    // The exit code after SIGTERM (what closing the window does), -1 when it did not end.
    int terminate() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
        return finish();
    }
    int finish(int timeoutMs = 20000) {
        if (!process_.waitForFinished(timeoutMs)) return -1;
        output_ += process_.readAll();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }
    const QByteArray& output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
};

struct RunWorld : ::testing::Test {
    RunWorld() {
        QDir(home.path()).mkdir("data");
        QDir(home.path()).mkdir("run");
        QFile::setPermissions(home.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    }
    std::unique_ptr<RunProcess> launch(const QStringList& arguments = {}) {
        return std::make_unique<RunProcess>(QString::fromUtf8(VX_EXECUTABLE), arguments, env);
    }
    static void expectClean(const RunProcess& process) {
        EXPECT_FALSE(process.output().contains("ERROR: AddressSanitizer")) << process.output().toStdString();
        EXPECT_FALSE(process.output().contains("ERROR: LeakSanitizer")) << process.output().toStdString();
        EXPECT_FALSE(process.output().contains("runtime error:")) << process.output().toStdString();
    }

    QTemporaryDir home;
    QProcessEnvironment env;
};

TEST_F(RunWorld, TheProductComesUpAgainstTheSandboxAndExitsCleanly) {
    // On ports of its own, so that another run of the tests or the run command never meets it.
    RunProcess sandbox(QString::fromUtf8(VX_SANDBOX), {"--ephemeral", "--certs", home.filePath("certs")}, env);
    ASSERT_TRUE(sandbox.waitForLine(", CA in ")) << sandbox.output().toStdString();
    const QByteArray ready = sandbox.output();
    const qsizetype from = ready.indexOf("sandbox: ") + 9;
    const QByteArray api = ready.mid(from, ready.indexOf(' ', from) - from);
    ASSERT_TRUE(api.startsWith("https://127.0.0.1:")) << ready.toStdString();
    env.insert("VX_SANDBOX_API", QString::fromLatin1(api));
    env.insert("VX_SANDBOX_CA", home.filePath("certs/ca.pem"));

    auto app = launch();
    ASSERT_TRUE(app->waitForLine("[window] first frame")) << app->output().toStdString();
    ASSERT_TRUE(app->waitForLine("[screens.v1] gate shows home")) << app->output().toStdString();
    ASSERT_TRUE(app->waitForLine("[boot.v1] core channel prepare=true")) << app->output().toStdString();
    // The version check reached the sandbox over TLS with the run's CA.
    EXPECT_TRUE(app->waitForLine("[update_check.v1] verdict ok")) << app->output().toStdString();
    EXPECT_EQ(app->terminate(), 0) << app->output().toStdString();
    EXPECT_FALSE(app->output().contains("[update_check.v1] poll failed")) << app->output().toStdString();
    expectClean(*app);
}

TEST_F(RunWorld, ALaterLaunchHandsItsLinkOverAndExits) {
    auto first = launch();
    ASSERT_TRUE(first->waitForLine("[screens.v1] gate shows home")) << first->output().toStdString();

    auto second = launch({"veltrix://login?code=ABC123"});
    EXPECT_EQ(second->finish(), 0) << second->output().toStdString();
    EXPECT_FALSE(second->output().contains("[window]")) << second->output().toStdString();
    EXPECT_TRUE(first->waitForLine("[screens.v1] gate shows loginLink")) << first->output().toStdString();

    auto oversized = launch({"veltrix://login?code=" + QString(32768, 'A')});
    EXPECT_EQ(oversized->finish(), 1);

    // The switch in a later launch does nothing and opens nothing.
    auto cleanup = launch({"--vx-cleanup"});
    EXPECT_EQ(cleanup->finish(), 0);
    EXPECT_FALSE(cleanup->output().contains("[window]"));

    EXPECT_EQ(first->terminate(), 0) << first->output().toStdString();
    expectClean(*first);
    expectClean(*second);
}

TEST_F(RunWorld, TheCleanupSwitchRunsWithoutAWindow) {
    auto cleanup = launch({"veltrix://login?code=1", "--vx-cleanup"});
    EXPECT_EQ(cleanup->finish(), 0) << cleanup->output().toStdString();
    EXPECT_FALSE(cleanup->output().contains("[window]")) << cleanup->output().toStdString();
    expectClean(*cleanup);
    // It ran as the primary instance: the host's emulated machine was opened for the sweep.
    EXPECT_TRUE(QDir(home.filePath("data")).exists("veltrix-emulation"));
}

}  // namespace
