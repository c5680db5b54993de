// The run command's processes started by the test: the stand-in backend and VXVPN trusting its CA,
// a later launch handing its link over, the maintenance switch, and scripts/run itself.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/eventually.h"
#include "tests/support/fixed_ports_turn.h"
#include "tests/support/own_display.h"
#include "veltrix/endpoints.h"

namespace {

using namespace std::chrono_literals;

// What a start, a line, a stop or a tool may take on a loaded two-core machine under the
// sanitizers: a bound against a hang, never a speed that is judged.
constexpr std::chrono::milliseconds kLimit = 180s;
// How long a click waits for the backend's held answers to move the rows before it goes anyway.
constexpr std::chrono::milliseconds kAnswersMoveTheRows = 10s;

int Ms(std::chrono::milliseconds limit) { return static_cast<int>(limit.count()); }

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
            process_.waitForFinished(Ms(kLimit));
        }
    }
    // Seen at `from` or later in the output.
    bool waitForLine(const QByteArray& needle, std::chrono::milliseconds limit = kLimit, qsizetype from = 0) {
        bool found = false;
        vx::test::eventually(
            [&] {
                output_ += process_.readAll();
                found = output_.indexOf(needle, from) >= 0;
                return found || process_.state() == QProcess::NotRunning;
            },
            limit, [&] { process_.waitForReadyRead(100); });
        return found;
    }
    // Clicks `control` where the window's newest report of `screen` (one at `from` or later) puts
    // it, until `taken` is told after the click. A report tells where the control stood when that
    // frame was drawn: data that comes in later (a card that grows) moves it, the click misses,
    // and a newer report tells the new place, where the click goes again.
    bool clickUntil(const QByteArray& screen, const QByteArray& control, const QByteArray& taken,
                    const std::function<bool(QPoint)>& click, qsizetype from = 0) {
        std::optional<QPoint> clicked;
        qsizetype after = 0;
        bool seen = false;
        bool failed = false;
        vx::test::eventually(
            [&] {
                output_ += process_.readAll();
                seen = clicked && output_.indexOf(taken, after) >= 0;
                if (seen || process_.state() == QProcess::NotRunning) return true;
                const std::optional<QPoint> at = controlIn(lastReport(from), "top " + screen + ":", control);
                if (!at || at == clicked) return false;
                clicked = at;
                after = output_.size();
                // A person's next click, not the second of a double click, which the window drops.
                if (lastClick_) std::this_thread::sleep_until(*lastClick_ + kClickPace);
                failed = !click(*at);
                lastClick_ = std::chrono::steady_clock::now();
                return failed;
            },
            kLimit, [&] { process_.waitForReadyRead(100); });
        return seen && !failed;
    }
    // The exit code after SIGTERM (what closing the window does), -1 when it did not end.
    int terminate() {
        signal(SIGTERM);
        return finish();
    }
    // Only to a process still running: with none, the id is 0, which would signal this test's
    // whole process group, the test runner and its other tests with it.
    void signal(int number) {
        const auto pid = static_cast<pid_t>(process_.processId());
        if (pid > 0 && process_.state() != QProcess::NotRunning) ::kill(pid, number);
    }
    // The output read so far either way, for the message of a wrong code.
    int finish() {
        const bool ended = process_.waitForFinished(Ms(kLimit));
        output_ += process_.readAll();
        if (!ended) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }
    const QByteArray& output() const { return output_; }
    // Longer than any double-click interval.
    static constexpr std::chrono::milliseconds kClickPace{800};
    qsizetype end() {
        output_ += process_.readAll();
        return output_.size();
    }

private:
    // The window's last report after `from`: "top <screen>: <name>@<x>,<y> ...".
    QByteArray lastReport(qsizetype from) const {
        static const QByteArray kMark = "vx.ui.navigation: ";
        qsizetype at = output_.lastIndexOf(kMark + "top ");
        if (at < 0 || at < from) return {};
        at += kMark.size();
        const qsizetype stop = output_.indexOf('\n', at);
        return stop < 0 ? QByteArray() : output_.mid(at, stop - at);
    }
    static std::optional<QPoint> controlIn(const QByteArray& report, const QByteArray& top, const QByteArray& control) {
        if (!report.startsWith(top)) return std::nullopt;
        for (const QByteArray& entry : report.mid(top.size()).split(' ')) {
            const QList<QByteArray> place = entry.mid(control.size() + 1).split(',');
            if (!entry.startsWith(control + '@') || place.size() != 2) continue;
            return QPoint(place[0].toInt(), place[1].toInt());
        }
        return std::nullopt;
    }

    std::optional<std::chrono::steady_clock::time_point> lastClick_;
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
        // The history database lives in the documents folder: this test's own too.
        QDir(home.path()).mkpath("config");
        QDir(home.path()).mkdir("Documents");
        QFile dirs(home.filePath("config/user-dirs.dirs"));
        if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_DOCUMENTS_DIR=\"" + home.filePath("Documents").toUtf8() + "\"\n");
        dirs.close();
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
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

// A sandbox run given a plain version sees the update the stand-in offers or requires; a version
// it cannot compare is named and changes nothing.
TEST_F(RunWorld, APlainVersionForTheRunSeesTheUpdatesTheSandboxAnswers) {
    const struct {
        const char* answer;
        const char* version;
        const char* verdict;
        const char* line;
    } cases[] = {
        {"optional", "0.4.14", "update_available", "[boot.v1] the update check takes 0.4.14"},
        {"required", "0.4.14", "update_required", "[screens.v1] gate shows updateRequired"},
        {"required", "0.4.14-preview41", "ok", "[boot.v1] VX_SANDBOX_APP_VERSION is not a plain version"},
    };
    for (const auto& c : cases) {
        QProcessEnvironment sandboxEnv = env;
        sandboxEnv.insert("VX_SANDBOX_CLIENT_VERSION", c.answer);
        RunProcess sandbox(QString::fromUtf8(VX_SANDBOX), {"--ephemeral", "--certs", home.filePath("certs")},
                           sandboxEnv);
        ASSERT_TRUE(sandbox.waitForLine(", CA in ")) << sandbox.output().toStdString();
        const QByteArray ready = sandbox.output();
        const qsizetype from = ready.indexOf("sandbox: ") + 9;
        env.insert("VX_SANDBOX_API", QString::fromLatin1(ready.mid(from, ready.indexOf(' ', from) - from)));
        env.insert("VX_SANDBOX_CA", home.filePath("certs/ca.pem"));
        env.insert("VX_SANDBOX_APP_VERSION", c.version);

        auto app = launch();
        EXPECT_TRUE(app->waitForLine(QByteArray("[update_check.v1] verdict ") + c.verdict))
            << app->output().toStdString();
        EXPECT_TRUE(app->waitForLine(c.line)) << app->output().toStdString();
        EXPECT_EQ(app->terminate(), 0) << app->output().toStdString();
        expectClean(*app);
    }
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

// xdotool on the display, against the product's window.
struct WindowDriver {
    QProcessEnvironment env;
    QString window() {
        QString found;
        vx::test::eventually(
            [&] {
                QProcess search;
                search.setProcessEnvironment(env);
                search.start("xdotool", {"search", "--onlyvisible", "--name", "^VXVPN$"});
                search.waitForFinished(Ms(kLimit));
                found = QString::fromLatin1(search.readAllStandardOutput()).split('\n').first().trimmed();
                return !found.isEmpty();
            },
            kLimit);
        return found;
    }
    bool run(const QStringList& arguments) {
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start("xdotool", arguments);
        return tool.waitForFinished(Ms(kLimit)) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }
    // One xdotool, so the server takes the press after the move, and the move has happened by
    // then (--sync): the press lands where the pointer went, and the window sees the move first.
    bool click(QPoint at) {
        return run({"mousemove", "--sync", "--window", window(), QString::number(at.x()), QString::number(at.y()),
                    "click", "1"});
    }
};

TEST_F(RunWorld, APickerOpenedAndCancelledLeavesNothingBehindAtExit) {
    const vx::test::OwnDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    RunProcess sandbox(QString::fromUtf8(VX_SANDBOX), {"--ephemeral", "--certs", home.filePath("certs")}, env);
    ASSERT_TRUE(sandbox.waitForLine(", CA in ")) << sandbox.output().toStdString();
    const QByteArray ready = sandbox.output();
    const qsizetype from = ready.indexOf("sandbox: ") + 9;
    env.insert("VX_SANDBOX_API", QString::fromLatin1(ready.mid(from, ready.indexOf(' ', from) - from)));
    env.insert("VX_SANDBOX_CA", home.filePath("certs/ca.pem"));
    env.insert("DISPLAY", QString::fromStdString(display.name()));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // The window says what it shows and where, the toolkit's dialog when it shows.
    env.insert("QT_LOGGING_RULES", "vx.ui.navigation.debug=true;qt.quick.dialogs.quickplatformfiledialog.debug=true");
    WindowDriver driver{env};
    const auto fail = [](auto& app, const char* step) { return std::string(step) + "\n" + app->output().toStdString(); };

    auto app = launch({"veltrix://login?code=111111"});
    ASSERT_TRUE(app->waitForLine("[window] first frame")) << fail(app, "the window");
    const auto click = [&](QPoint at) { return driver.click(at); };
    const auto step = [&](const char* screen, const char* control, const char* taken, qsizetype from = 0) {
        return app->clickUntil(screen, control, taken, click, from);
    };
    ASSERT_TRUE(step("loginLink", "loginSubmit", "[screens.v1] gate shows home")) << fail(app, "\"Войти\"");
    // The backend holds its answers until the cabinet's first report is read and gives them before
    // the click, as a loaded machine may: the cards grow, the rows move down, and the click at that
    // report's place misses.
    sandbox.signal(SIGSTOP);
    ASSERT_TRUE(step("home", "profileStatusButton", "top personalCabinetRoute:")) << fail(app, "the status button");
    bool held = true;
    const auto clickOnceAnswered = [&](QPoint at) {
        if (!std::exchange(held, false)) return driver.click(at);
        const qsizetype first = app->end();
        sandbox.signal(SIGCONT);
        // Usually the answers move the rows and a new report tells so. Where the cabinet already had
        // its data (a loaded machine may fetch it before the backend was held), nothing moves and no
        // report comes: the click then goes where the rows stand. A miss is clicked again anyway.
        app->waitForLine("vx.ui.navigation: top personalCabinetRoute:", kAnswersMoveTheRows, first);
        return driver.click(at);
    };
    ASSERT_TRUE(app->clickUntil("personalCabinetRoute", "settingsRow", "top settings:", clickOnceAnswered))
        << fail(app, "the settings row");
    ASSERT_TRUE(step("settings", "exceptionsTile", "top exceptions:")) << fail(app, "\"Исключения VPN\"");
    // The service search, which a text no service has empties, brings the programs into the window.
    ASSERT_TRUE(step("exceptions", "serviceSearch", " focus:serviceSearch")) << fail(app, "the service search");
    const qsizetype typed = app->end();
    ASSERT_TRUE(driver.run({"type", "--window", driver.window(), "zzz"}));
    ASSERT_TRUE(step("exceptions", "addProgramButton", "show called", typed)) << fail(app, "\"ДОБАВИТЬ ПРИЛОЖЕНИЕ\"");
    const qsizetype shown = app->end();
    ASSERT_TRUE(driver.run({"key", "--window", driver.window(), "Escape"}));
    ASSERT_TRUE(app->waitForLine("vx.ui.navigation: file dialog closed", kLimit, shown)) << fail(app, "the picker closed");

    EXPECT_EQ(app->terminate(), 0) << app->output().toStdString();
    expectClean(*app);
}

// scripts/run as a user starts it, over this build: its build step is stood in for by a cmake
// that does nothing, its state folder is the test's own.
struct RunScript : RunWorld {
    // scripts/run serves on the endpoint set's fixed loopback ports: its tests take turns with those
    // of every other run of the suite on this machine, not only this one.
    vx::test::FixedPortsTurn turn;
    RunScript() {
        QDir(home.path()).mkdir("bin");
        QFile cmake(home.filePath("bin/cmake"));
        cmake.open(QIODevice::WriteOnly);
        cmake.write("#!/bin/sh\nexit 0\n");
        cmake.close();
        cmake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("PATH", home.filePath("bin") + ":" + env.value("PATH"));
        env.insert("VX_PRESET", preset());
        env.insert("VX_RUN_STATE", home.filePath("run-state"));
        env.remove("DISPLAY");
    }
    // The preset whose build this is, when it lies where its preset puts it.
    static QString preset() {
        const QFileInfo build(QString::fromUtf8(VX_BUILD_DIR));
        return build.absolutePath() == QDir(QString::fromUtf8(VX_SOURCE_DIR)).filePath("build") ? build.fileName()
                                                                                            : QString();
    }
    std::unique_ptr<RunProcess> run() {
        return std::make_unique<RunProcess>("bash", QStringList{QString::fromUtf8(VX_SOURCE_DIR) + "/scripts/run"}, env);
    }
};

// Holds one UDP port on loopback while it lives.
class HeldUdpPort {
public:
    HeldUdpPort(const char* host, int port) : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, host, &address.sin_addr);
        // Taken by another sandbox at the moment serves as well: the run's own bind fails either way.
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~HeldUdpPort() { ::close(fd_); }

private:
    int fd_;
};

TEST_F(RunScript, ABackendThatCannotBindStopsTheRunWithItsMessage) {
    if (preset().isEmpty()) GTEST_SKIP() << "this build does not lie in a preset's folder";
    const HeldUdpPort held(VX_TUNNEL_DNS_RESOLVER, VX_TUNNEL_DNS_PORT);

    auto script = run();
    EXPECT_EQ(script->finish(), 1) << script->output().toStdString();
    // Said once, with the port it could not have.
    const QByteArray line =
        "\nsandbox: cannot bind UDP " VX_TUNNEL_DNS_RESOLVER ":" + QByteArray::number(VX_TUNNEL_DNS_PORT) + " (";
    EXPECT_TRUE(script->output().contains(line)) << script->output().toStdString();
    EXPECT_FALSE(script->output().contains("sandbox: sandbox:")) << script->output().toStdString();
    EXPECT_FALSE(script->output().contains("[window]")) << script->output().toStdString();
}

TEST_F(RunScript, TheSandboxRunKeepsItsOwnStateBesideAnInstalledProduct) {
    if (preset().isEmpty()) GTEST_SKIP() << "this build does not lie in a preset's folder";
    // The user's own product, running on the user's folders.
    auto installed = launch();
    ASSERT_TRUE(installed->waitForLine("[screens.v1] gate shows home")) << installed->output().toStdString();

    // The run's window comes up as an instance of its own instead of handing over to that one.
    auto script = run();
    ASSERT_TRUE(script->waitForLine("[screens.v1] gate shows home")) << script->output().toStdString();
    EXPECT_TRUE(script->output().contains("[window] first frame")) << script->output().toStdString();
    EXPECT_TRUE(QDir(home.filePath("run-state/data")).exists("veltrix-emulation"));
    EXPECT_EQ(script->terminate(), 0) << script->output().toStdString();
    expectClean(*script);
    EXPECT_EQ(installed->terminate(), 0) << installed->output().toStdString();
}

TEST_F(RunScript, ALaterRunHandsItsLinkToTheWindowAndTheRunKeepsEverythingInItsStateFolder) {
    if (preset().isEmpty()) GTEST_SKIP() << "this build does not lie in a preset's folder";
    QDir(home.path()).mkdir("tmp");
    QDir(home.path()).mkdir("user");
    env.insert("TMPDIR", home.filePath("tmp"));
    env.insert("HOME", home.filePath("user"));
    env.remove("XDG_DATA_HOME");

    auto script = run();
    ASSERT_TRUE(script->waitForLine("[screens.v1] gate shows home")) << script->output().toStdString();
    const QString lockFolder = [&] {
        const QByteArray out = script->output();
        const QByteArray mark = "single-instance lock in ";
        const qsizetype from = out.indexOf(mark) + mark.size();
        return QString::fromUtf8(out.mid(from, out.indexOf('\n', from) - from));
    }();
    EXPECT_TRUE(QFileInfo(lockFolder + "/Veltrix.Desktop.v1.lock").exists()) << script->output().toStdString();

    auto later = std::make_unique<RunProcess>(
        "bash", QStringList{QString::fromUtf8(VX_SOURCE_DIR) + "/scripts/run", "veltrix://login?code=ABC123"}, env);
    EXPECT_EQ(later->finish(), 0) << later->output().toStdString();
    EXPECT_FALSE(later->output().contains("sandbox:")) << later->output().toStdString();
    EXPECT_TRUE(script->waitForLine("[screens.v1] gate shows loginLink")) << script->output().toStdString();
    EXPECT_EQ(script->terminate(), 0) << script->output().toStdString();
    expectClean(*script);

    // The backend's sessions and certificates are the run's, and nothing is left elsewhere.
    EXPECT_TRUE(QFileInfo(home.filePath("run-state/data/veltrix-sandbox")).isDir());
    EXPECT_TRUE(QFileInfo(home.filePath("run-state/sandbox-certs/ca.pem")).isFile());
    EXPECT_FALSE(QFileInfo::exists(home.filePath("user/.local/share/veltrix-sandbox")));
    EXPECT_TRUE(QDir(home.filePath("tmp")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// A user other than the one who made the lock's file still waits for its turn on it.
TEST(FixedPortsTurn, AnotherUserWaitsForItsTurnOnTheSameFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
    QTemporaryDir top;
    QFile::setPermissions(top.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Shared as /tmp is: open to all, sticky.
    const QString shared = top.filePath("shared");
    ASSERT_EQ(::mkdir(shared.toUtf8().constData(), 0777), 0);
    ASSERT_EQ(::chmod(shared.toUtf8().constData(), 01777), 0);
    const std::string file = (shared + "/ports.lock").toStdString();

    // The other user starts first, so that it holds no copy of the lock taken below.
    int ends[2];
    int go[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ends[0]);
        ::close(go[1]);
        char outcome = 'x';
        char started = 0;
        if (::read(go[0], &started, 1) == 1 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
            try {
                vx::test::FixedPortsTurn turn(file);
                outcome = 't';
            } catch (const std::exception&) {
                outcome = 'f';
            }
        }
        (void)!::write(ends[1], &outcome, 1);
        ::_exit(0);
    }
    ::close(go[0]);
    auto held = std::make_unique<vx::test::FixedPortsTurn>(file);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    ::close(ends[1]);
    pollfd answer{ends[0], POLLIN, 0};
    EXPECT_EQ(::poll(&answer, 1, 1500), 0) << "the other user went ahead while the turn was held";
    held.reset();
    char outcome = 0;
    EXPECT_EQ(::poll(&answer, 1, Ms(kLimit)), 1);
    EXPECT_EQ(::read(ends[0], &outcome, 1), 1);
    EXPECT_EQ(outcome, 't');
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// scripts/setup on a machine without the network: it says what it fetches, and a fetch that fails
// ends it with a line that says so.
TEST(SetupScript, WithoutTheNetworkItSaysWhatItFetchesAndFails) {
    QTemporaryDir tree;
    QDir(tree.path()).mkpath("scripts");
    QDir(tree.path()).mkpath("bin");
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(VX_SOURCE_DIR) + "/scripts/setup", tree.filePath("scripts/setup")));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(VX_SOURCE_DIR) + "/scripts/build_fonts.py",
                            tree.filePath("scripts/build_fonts.py")));
    // Every package counts as installed; npm has no network.
    const auto stub = [&](const char* name, const QByteArray& text) {
        QFile file(tree.filePath(QStringLiteral("bin/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + text);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    stub("dpkg-query", "printf 'install ok installed'\n");
    stub("npm",
         "[ \"$1\" = config ] && { echo https://registry.invalid/; exit 0; }\n"
         "echo 'npm ERR! network request failed' >&2\nexit 1\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", tree.filePath("bin") + ":" + env.value("PATH"));
    RunProcess setup("bash", {tree.filePath("scripts/setup")}, env);
    EXPECT_EQ(setup.finish(), 1) << setup.output().toStdString();
    EXPECT_TRUE(
        setup.output().contains("setup: fetching the fonts @fontsource/nunito@5.3.0 @fontsource/rubik@5.3.0 "
                                "from https://registry.invalid/ (needs the network)"))
        << setup.output().toStdString();
    EXPECT_TRUE(setup.output().contains("setup: the fonts could not be fetched from https://registry.invalid/"))
        << setup.output().toStdString();
}

}  // namespace
