// Starts the real executable offscreen and follows it through start-up and a clean exit.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/instance/linux_single_instance.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/eventually.h"
#include "tests/support/file_stand_ins.h"

namespace {

using namespace std::chrono_literals;

// What a start, a line, a stop or an exit may take on a loaded two-core machine under the
// sanitizers: a bound against a hang, never a speed that is judged.
constexpr std::chrono::milliseconds kLimit = 180s;

int Ms(std::chrono::milliseconds limit) { return static_cast<int>(limit.count()); }

// Takes connections on loopback and never answers: a request to it stays in flight.
class SilentServer {
public:
    SilentServer() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0 && ::listen(socket_, 16) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentServer() { ::close(socket_); }
    int port() const { return port_; }
    // A connection waits to be taken: some request of the client is on its way.
    bool hasClient() const {
        pollfd watched{socket_, POLLIN, 0};
        return ::poll(&watched, 1, 0) == 1;
    }
    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }

private:
    int socket_ = -1;
    int port_ = 0;
};

// The executable with a home of its own; start() runs it.
class RunningExecutable {
public:
    explicit RunningExecutable(QString apiAddress = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!apiAddress.isEmpty()) env.insert("VX_SANDBOX_API", apiAddress);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The host's data folder and its emulated Windows stores stay inside this test.
        QDir(home_.path()).mkdir("data");
        QDir(home_.path()).mkdir("run");
        QFile::setPermissions(home_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_DATA_HOME", home_.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", home_.filePath("run"));
        // The history database lives in the documents folder: this test's own too.
        QDir(home_.path()).mkpath("config");
        QDir(home_.path()).mkdir("Documents");
        QFile dirs(home_.filePath("config/user-dirs.dirs"));
        if (dirs.open(QIODevice::WriteOnly)) dirs.write("XDG_DOCUMENTS_DIR=\"" + home_.filePath("Documents").toUtf8() + "\"\n");
        dirs.close();
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        env.insert("XDG_CACHE_HOME", home_.filePath("cache"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // As from a terminal, whatever this test was started under.
        process_.setChildProcessModifier([] { ::signal(SIGHUP, SIG_DFL); });
    }
    ~RunningExecutable() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(Ms(kLimit));
        }
    }

    // Bounded: the executable prints its lines on its own time; gives up early when it has ended.
    // `from`: where in the output the line is looked for, for a later start of the same home.
    bool waitForLine(const QByteArray& needle, std::chrono::milliseconds limit = kLimit, qsizetype from = 0) {
        bool found = false;
        vx::test::eventually(
            [&] {
                readOutput();
                found = output_.indexOf(needle, from) >= 0;
                return found || process_.state() == QProcess::NotRunning;
            },
            limit, [&] { waitForOutput(); });
        return found;
    }

    // As `VXVPN 2>&1 | tee run.log`: the output goes into a pipe that this test reads until
    // endReader(), as tee ends with its terminal. Before start().
    void outputThroughPipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
        reader_.reset(ends[0]);
        writer_.reset(ends[1]);
        process_.setChildProcessModifier([writer = ends[1]] {
            ::signal(SIGHUP, SIG_DFL);
            ::dup2(writer, STDOUT_FILENO);
            ::dup2(writer, STDERR_FILENO);
        });
    }
    void endReader() {
        readOutput();
        reader_.reset();
    }

    // `wrapper`: a command that runs the rest of its arguments, the executable's command line.
    bool start(const QStringList& arguments = {}, const QStringList& wrapper = {}) {
        const QString executable = QString::fromUtf8(VX_EXECUTABLE);
        if (wrapper.isEmpty()) {
            process_.start(executable, arguments);
        } else {
            process_.start(wrapper.first(), wrapper.mid(1) + QStringList{executable} + arguments);
        }
        const bool started = process_.waitForStarted(Ms(kLimit));
        // The executable holds the only writing end: the reader alone decides whether one is left.
        writer_.reset();
        return started;
    }
    // As nohup starts a program.
    void ignoreHangUps() {
        process_.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    }

    // Only to a process still running: with none, the id is 0, which would signal this test's
    // whole process group, the test runner and its other tests with it.
    void send(int signal) {
        const auto pid = static_cast<pid_t>(process_.processId());
        if (pid > 0 && process_.state() != QProcess::NotRunning) ::kill(pid, signal);
    }
    int terminate(int signal = SIGTERM) {
        send(signal);
        return waitForExit();
    }
    // -1 when it had not ended in time, -2 when a signal ended it. The output read so far either
    // way, for the message of a wrong code.
    int waitForExit() {
        const bool ended = process_.waitForFinished(Ms(kLimit));
        readOutput();
        if (!ended) return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -2;
    }
    // One left running holds the instance lock: a later start of the same home would hand over to it.
    void kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(Ms(kLimit));
        readOutput();
    }

    // Whether the process has a handler for the signal (its caught-signals mask in /proc).
    bool catchesTermination(int signal = SIGTERM) { return signalMask("SigCgt:", signal); }
    bool ignores(int signal) { return signalMask("SigIgn:", signal); }
    const QByteArray& output() const { return output_; }
    bool hasLine(const std::string& line) const {
        return output_.split('\n').contains(QByteArray::fromStdString(line));
    }

    // Before start(): the runtime folder is one of this name inside the test's own.
    void moveRuntimeFolder(const QString& name) {
        QDir(runtimeDir()).mkdir(name);
        runtimeDir_ = QDir(runtimeDir()).filePath(name);
        QFile::setPermissions(runtimeDir_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = process_.processEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtimeDir_);
        process_.setProcessEnvironment(env);
    }

    // Before start(): the data home is named by this path inside the test's own home, which the
    // test lays out (a link to the folder "data", say).
    void nameDataHome(const QString& relative) {
        QProcessEnvironment env = process_.processEnvironment();
        env.insert("XDG_DATA_HOME", home_.filePath(relative));
        process_.setProcessEnvironment(env);
    }
    QString home() const { return home_.path(); }
    // Before start(): works on the data home of `other`, with a runtime folder of its own.
    void shareDataHomeOf(const RunningExecutable& other) {
        QProcessEnvironment env = process_.processEnvironment();
        env.insert("XDG_DATA_HOME", other.dataHome());
        process_.setProcessEnvironment(env);
    }

    QString dataHome() const { return home_.filePath("data"); }
    QString cacheHome() const { return home_.filePath("cache"); }
    QString runtimeDir() const { return runtimeDir_.isEmpty() ? home_.filePath("run") : runtimeDir_; }
    // Where the executable keeps its instance lock and socket.
    std::filesystem::path instanceFolder() const {
        return std::filesystem::path(runtimeDir().toStdString()) / "veltrix";
    }

private:
    void readOutput() {
        output_ += process_.readAll();
        char buffer[4096];
        for (ssize_t got = 0; reader_ && (got = ::read(reader_.get(), buffer, sizeof buffer)) > 0;) {
            output_.append(buffer, static_cast<qsizetype>(got));
        }
    }
    void waitForOutput() {
        if (!reader_) {
            process_.waitForReadyRead(100);
            return;
        }
        pollfd watched{reader_.get(), POLLIN, 0};
        ::poll(&watched, 1, 100);
    }

    bool signalMask(const QByteArray& field, int signal) {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly)) return false;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith(field)) continue;
            const unsigned long long mask = line.mid(field.size()).trimmed().toULongLong(nullptr, 16);
            return (mask >> (signal - 1)) & 1ULL;
        }
        return false;
    }

    QTemporaryDir home_;
    QString runtimeDir_;
    QProcess process_;
    QByteArray output_;
    vx::platform::UniqueFd reader_;
    vx::platform::UniqueFd writer_;
};

TEST(Executable, ShowsTheApplicationAnswersItsChannelAndExitsCleanly) {
    RunningExecutable app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLine("[boot.v1] core channel prepare=true")) << app.output().toStdString();
    ASSERT_TRUE(app.waitForLine("[window] first frame")) << app.output().toStdString();
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
    EXPECT_TRUE(QDir(app.dataHome()).exists("veltrix-emulation")) << "the native host did not start";
    EXPECT_FALSE(app.output().contains("ERROR: AddressSanitizer")) << app.output().toStdString();
    EXPECT_FALSE(app.output().contains("runtime error:")) << app.output().toStdString();
}

// A settings file that is no regular file is never opened: a FIFO would hold the start until
// something wrote into it. It is kept aside as an unreadable one is, and the window comes.
TEST(Executable, AnOldSettingsFileThatIsAFifoIsKeptAsideAndTheWindowComes) {
    RunningExecutable app;
    const std::filesystem::path folder = std::filesystem::path(app.dataHome().toStdString()) / "VXVPN";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "settings.json").c_str(), 0600), 0);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLine("[window] first frame")) << app.output().toStdString();
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();

    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("settings.json.unreadable-")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_fifo(kept.front()));
    EXPECT_FALSE(std::filesystem::exists(folder / "settings.json"));
    EXPECT_TRUE(app.output().contains("plain settings file is no regular file; kept as settings.json.unreadable-"))
        << app.output().toStdString();
}

// The protected document, wherever the host keeps it under the test's home; none before the first.
std::optional<std::filesystem::path> protectedDocument(const RunningExecutable& app) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(app.dataHome().toStdString())) {
        if (entry.path().filename() == "preferences.dpapi") return entry.path();
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> keptAside(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("settings.json.unreadable-")) kept.push_back(entry.path());
    }
    return kept;
}

// Starts the executable until its first frame and stops it; the output of this start, which a
// wrong exit code shows whole (a sanitizer's report ends the process with 1).
std::string startAndStop(RunningExecutable& app) {
    const qsizetype before = app.output().size();
    EXPECT_TRUE(app.start());
    EXPECT_TRUE(app.waitForLine("[window] first frame", kLimit, before)) << app.output().mid(before).toStdString();
    const int exitCode = app.terminate();
    if (exitCode == -1) app.kill();
    EXPECT_EQ(exitCode, 0) << "output of this start:\n" << app.output().mid(before).toStdString();
    const std::string output = app.output().mid(before).toStdString();
    EXPECT_EQ(output.find("ERROR: AddressSanitizer"), std::string::npos) << output;
    return output;
}

// Compiled QML is never cached on disk: what another program left among the cache's files could hold
// the start or be written over. Each entry Qt would keep for a screen's file (named by the hash of
// its resource path) is a FIFO, a folder, a socket, a link to /dev/zero or a link to a file of the
// user's: the start is left alone by all of them, and a start with no cache makes none.
TEST(Executable, NoCompiledQmlIsReadOrWrittenOnDisk) {
    RunningExecutable app;
    const std::filesystem::path cache = std::filesystem::path(app.cacheHome().toStdString()) / "VXVPN" / "qmlcache";
    const std::filesystem::path users = std::filesystem::path(app.home().toStdString()) / "users-file";
    std::ofstream(users) << "the user's own";
    const std::filesystem::path screens = std::filesystem::path(VX_SOURCE_DIR) / "app" / "ui";
    std::vector<std::unique_ptr<vx::test::FifoWatch>> watches;
    std::size_t placed = 0;
    for (const auto& found : std::filesystem::recursive_directory_iterator(screens)) {
        if (found.path().extension() != ".qml") continue;
        const QString resource = QStringLiteral(":/Veltrix/") +
                                 QString::fromStdString(found.path().lexically_relative(screens).generic_string());
        const QByteArray hash = QCryptographicHash::hash(resource.toUtf8(), QCryptographicHash::Sha1).toHex();
        const std::filesystem::path entry = cache / (hash.toStdString() + ".qmlc");
        const std::vector<vx::test::StandIn>& kinds = vx::test::everyStandIn();
        if (placed % (kinds.size() + 1) == kinds.size()) {
            std::filesystem::create_directories(cache);
            std::filesystem::create_symlink(users, entry);
        } else {
            const vx::test::StandIn kind = kinds[placed % (kinds.size() + 1)];
            vx::test::putInPlace(kind, entry);
            if (kind == vx::test::StandIn::fifo) watches.push_back(std::make_unique<vx::test::FifoWatch>(entry, kLimit));
        }
        ++placed;
    }
    ASSERT_GT(placed, 20u);
    startAndStop(app);
    for (const auto& watch : watches) EXPECT_FALSE(watch->waited()) << "an open of the cache waited";
    std::size_t left = 0;
    for ([[maybe_unused]] const auto& found : std::filesystem::directory_iterator(cache)) ++left;
    EXPECT_EQ(left, placed);
    std::ifstream kept(users);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "the user's own");

    RunningExecutable fresh;
    startAndStop(fresh);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(fresh.cacheHome().toStdString()) / "VXVPN" / "qmlcache"));
}

// The first frame needs no style of the toolkit's controls: the start's screens are made of its
// templates, and the style (with its plugins) is loaded only by a screen that needs it.
TEST(Executable, TheFirstFrameLoadsNoControlsStyle) {
    RunningExecutable app;
    ASSERT_TRUE(app.start({}, {QStringLiteral("env"), QStringLiteral("QML_IMPORT_TRACE=1")}));
    ASSERT_TRUE(app.waitForLine("[window] first frame")) << app.output().toStdString();
    const QByteArray output = app.output();
    const QByteArray start = output.left(output.indexOf("[window] first frame"));
    EXPECT_TRUE(start.contains("qt.qml.import")) << "the import trace is on";
    EXPECT_FALSE(start.contains("\"QtQuick.Controls\"")) << start.toStdString();
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
}

// An old settings file nested deeper than the tree's copy survives, or one of 512 MB (sparse): the
// window comes at once, the file is kept aside whole, and the next start comes too.
TEST(Executable, AnOldSettingsFileTooDeepOrTooLargeIsKeptAsideAndEveryStartComes) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases = {
        {"200000 deep under a key of another program",
         [](const std::filesystem::path& file) {
             std::ofstream(file) << R"({"vx.chat_id":"42","other":)" << std::string(200000, '[')
                                 << std::string(200000, ']') << "}";
         }},
        {"512 MB",
         [](const std::filesystem::path& file) {
             std::ofstream(file) << R"({"vx.chat_id":"42","vx.pad":")";
             std::filesystem::resize_file(file, std::uintmax_t{512} << 20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunningExecutable app;
        const std::filesystem::path folder = std::filesystem::path(app.dataHome().toStdString()) / "VXVPN";
        std::filesystem::create_directories(folder);
        c.make(folder / "settings.json");
        const std::uintmax_t size = std::filesystem::file_size(folder / "settings.json");
        const std::string first = startAndStop(app);
        EXPECT_TRUE(first.find("plain settings file ") != std::string::npos &&
                    first.find("; kept as settings.json.unreadable-") != std::string::npos)
            << first;
        const std::vector<std::filesystem::path> kept = keptAside(folder);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(std::filesystem::file_size(kept.front()), size);
        EXPECT_FALSE(std::filesystem::exists(folder / "settings.json"));
        EXPECT_TRUE(protectedDocument(app));

        const std::string second = startAndStop(app);
        EXPECT_EQ(second.find("the settings could not be opened"), std::string::npos) << second;
    }
}

// An old file this user can read but that cannot be emptied (immutable) keeps the session token
// in plain text: every start shows the storage error, never the window as if migrated; once it
// can be emptied, the next start empties it and reads the protected settings.
TEST(Executable, AReadableLeftoverThatCannotBeEmptiedFailsEveryStartUntilItCanBe) {
    RunningExecutable app;
    const std::filesystem::path folder = std::filesystem::path(app.dataHome().toStdString()) / "VXVPN";
    std::filesystem::create_directories(folder);
    startAndStop(app);
    ASSERT_TRUE(protectedDocument(app)) << "migrated";

    const std::filesystem::path leftover = folder / "settings.json";
    const std::string token = R"({"vx.auth_session_token_v1":"t0ken-left-over"})";
    std::ofstream(leftover) << token;
    const int fd = ::open(leftover.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    const auto setImmutable = [&](bool on) {
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    };
    if (!setImmutable(true)) {
        ::close(fd);
        GTEST_SKIP() << "no immutable files here: " << std::strerror(errno);
    }
    for (int start = 2; start <= 3; ++start) {
        const std::string output = startAndStop(app);
        EXPECT_NE(output.find("the settings could not be opened: Could not finish protected settings migration"),
                  std::string::npos)
            << "start " << start << ": " << output;
    }
    setImmutable(false);
    ::close(fd);
    std::ifstream in(leftover);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), token);

    const std::string output = startAndStop(app);
    EXPECT_EQ(output.find("the settings could not be opened"), std::string::npos) << output;
    EXPECT_FALSE(std::filesystem::exists(leftover));
}

// The old file as a link into a folder not mounted yet: the first start reads no settings from
// it (nothing seeded, nothing cleared, the link stays); once the folder is there, the next start
// migrates them and empties the file they were in.
TEST(Executable, AnOldSettingsFileLinkedIntoAFolderNotMountedYetIsMigratedOnceItIsThere) {
    RunningExecutable app;
    const std::filesystem::path folder = std::filesystem::path(app.dataHome().toStdString()) / "VXVPN";
    const std::filesystem::path mounted = std::filesystem::path(app.dataHome().toStdString()) / "mnt";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(mounted / "settings.json", folder / "settings.json");

    const std::string first = startAndStop(app);
    EXPECT_NE(first.find("plain settings file is a link that leads to no file now"), std::string::npos) << first;
    EXPECT_NE(first.find("the settings could not be opened"), std::string::npos) << first;
    EXPECT_FALSE(protectedDocument(app)) << "nothing seeded";
    EXPECT_EQ(std::filesystem::read_symlink(folder / "settings.json"), mounted / "settings.json");

    std::filesystem::create_directories(mounted);
    std::ofstream(mounted / "settings.json") << R"({"vx.chat_id":"42","vx.vpn_disclosure_accepted_v1":true})";
    const std::string second = startAndStop(app);
    EXPECT_EQ(second.find("the settings could not be opened"), std::string::npos) << second;
    EXPECT_TRUE(protectedDocument(app));
    EXPECT_TRUE(std::filesystem::exists(mounted / "settings.json")) << "what the link led to is no file of ours";
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "settings.json"));
}

// The user keeps their data home behind a link of their own (on another disk, say): every start
// comes, the old settings are taken over and stored, and the next start reads them back.
TEST(Executable, ADataHomeBehindTheUsersOwnLinkStartsAndStores) {
    const struct {
        const char* what;
        const char* link;  // made in the home, to the folder "data" or to the home itself
        const char* target;
        const char* dataHome;
    } cases[] = {
        {"the data home a link", "linked-data", "data", "linked-data"},
        {"a parent of the data home a link", "linked-home", ".", "linked-home/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunningExecutable app;
        const std::filesystem::path home = app.home().toStdString();
        std::filesystem::create_directory_symlink(c.target, home / c.link);
        app.nameDataHome(QString::fromUtf8(c.dataHome));
        const std::filesystem::path folder = std::filesystem::path(app.dataHome().toStdString()) / "VXVPN";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settings.json") << R"({"vx.chat_id":"42","vx.vpn_disclosure_accepted_v1":true})";

        const std::string first = startAndStop(app);
        EXPECT_EQ(first.find("[preferences]"), std::string::npos) << first;
        EXPECT_EQ(first.find("it is a link"), std::string::npos) << first;
        EXPECT_TRUE(protectedDocument(app)) << first;
        const std::string second = startAndStop(app);
        EXPECT_EQ(second.find("[preferences]"), std::string::npos) << second;
        EXPECT_EQ(second.find("the settings could not be opened"), std::string::npos) << second;
        EXPECT_TRUE(std::filesystem::is_symlink(home / c.link)) << "the user's link stays";
    }
}

// Two starts over one data home, each with a runtime folder of its own (another XDG_RUNTIME_DIR):
// one window, as each would otherwise write its whole store over the other's. The second says why
// it ends, and once the first has ended a start comes to its window.
TEST(Executable, TwoStartsOverOneDataHomeOpenOneWindow) {
    RunningExecutable first;
    ASSERT_TRUE(first.start());
    ASSERT_TRUE(first.waitForLine("[window] first frame")) << first.output().toStdString();
    RunningExecutable second;
    second.shareDataHomeOf(first);
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.waitForExit(), 1) << second.output().toStdString();
    const std::string held = first.dataHome().toStdString() + "/veltrix-emulation/Veltrix.Desktop.v1.lock is held";
    EXPECT_TRUE(second.output().contains("[instance] cannot take the instance lock: another window of the program, "
                                         "started with another runtime folder, works on the same data: " + held))
        << second.output().toStdString();
    EXPECT_FALSE(second.output().contains("[window] first frame"));
    EXPECT_EQ(first.terminate(), 0) << first.output().toStdString();
    startAndStop(second);
}

// A data folder that links to itself: the type of nothing in it can be told, so nothing in it is
// read as settings or moved. The start still comes to its window, with the storage error, and a
// stop still ends it.
TEST(Executable, ADataFolderThatLinksToItselfNeitherHoldsTheStartNorTheStop) {
    RunningExecutable app;
    const std::filesystem::path folder = std::filesystem::path(app.dataHome().toStdString()) / "VXVPN";
    std::filesystem::create_directory_symlink("VXVPN", folder);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitForLine("[window] first frame")) << app.output().toStdString();
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
    EXPECT_TRUE(app.output().contains("plain settings file could not be examined (")) << app.output().toStdString();
    EXPECT_TRUE(app.output().contains("the settings could not be opened")) << app.output().toStdString();
    EXPECT_EQ(std::filesystem::read_symlink(folder), "VXVPN");
}

class AFileReadAtStart : public ::testing::TestWithParam<vx::test::FileReadAtStart> {};

// Whatever another program leaves in the place of a file the program or its host reads as it
// starts (a FIFO, a folder, a socket, a link to /dev/zero), the window comes with its first frame
// (the start-up error screen where the settings cannot be had) and a stop ends the program.
TEST_P(AFileReadAtStart, NeitherHoldsTheWindowNorTheStop) {
    for (const vx::test::StandIn standIn : vx::test::everyStandIn()) {
        SCOPED_TRACE(vx::test::nameOf(standIn));
        RunningExecutable app;
        const std::filesystem::path home = std::filesystem::path(app.dataHome().toStdString()).parent_path();
        const std::filesystem::path file = home / GetParam().file;
        vx::test::putInPlace(standIn, file);
        vx::test::FifoWatch watch(file, kLimit);
        ASSERT_TRUE(app.start());
        EXPECT_TRUE(app.waitForLine("[window] first frame")) << app.output().toStdString();
        const int exitCode = app.terminate();
        if (exitCode == -1) app.kill();
        EXPECT_EQ(exitCode, 0) << app.output().toStdString();
        EXPECT_FALSE(watch.waited()) << "a read of the file waited";
        for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"}) {
            EXPECT_FALSE(app.output().contains(report)) << app.output().toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AFileReadAtStart, ::testing::ValuesIn(vx::test::filesReadAtStart(false)),
                         [](const ::testing::TestParamInfo<vx::test::FileReadAtStart>& info) {
                             return std::string(info.param.name);
                         });

// Another program holding the emulated registry's lock for good: the window still comes, a line
// names the lock, and a stop ends the program.
TEST(Executable, ARegistryLockHeldElsewhereNeitherHoldsTheWindowNorTheStop) {
    RunningExecutable app;
    const std::filesystem::path lock =
        std::filesystem::path(app.dataHome().toStdString()) / "veltrix-emulation" / "registry.json.lock";
    std::filesystem::create_directories(lock.parent_path());
    vx::platform::UniqueFd holder(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(holder);
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    ASSERT_TRUE(app.start());
    EXPECT_TRUE(app.waitForLine("[window] first frame")) << app.output().toStdString();
    // The first frame waited on no lock: the placement read before it failed at once, and any
    // bounded wait of a later call comes after the frame.
    const QByteArray waited = QByteArray::fromStdString("[registry] the lock " + lock.string() + " stayed held");
    const qsizetype frame = app.output().indexOf("[window] first frame");
    EXPECT_TRUE(app.output().indexOf(waited) < 0 || app.output().indexOf(waited) > frame) << app.output().toStdString();
    EXPECT_TRUE(app.hasLine("[registry] the lock " + lock.string() + " is still held by another program; the call fails"))
        << app.output().toStdString();
    const int exitCode = app.terminate();
    if (exitCode == -1) {
        holder.reset();  // lets a program that waits for it go, so that the test ends
        app.kill();
    }
    EXPECT_EQ(exitCode, 0) << app.output().toStdString();
}

// A stop request at any moment of start-up ends the process through its shutdown path: exit code
// 0, no sanitizer report, also while the version check's request waits for an answer that never
// comes (the API address points at a server that never answers). A hang-up, the terminal that
// started the program closing, is such a request too, also when the terminal took the reader of
// the program's output with it.
struct StopMoment {
    const char* name;
    const char* afterLine;  // none: counted from the moment the process catches the signal
    int delayMs;
    bool requestInFlight = false;  // and only once the API server has a connection waiting
    int signal = SIGTERM;
    bool readerGone = false;  // the output goes into a pipe whose reader ends before the signal
};

void PrintTo(const StopMoment& moment, std::ostream* out) { *out << moment.name; }

class StopDuringStartUp : public ::testing::TestWithParam<StopMoment> {};

TEST_P(StopDuringStartUp, ExitsCleanly) {
    const StopMoment& moment = GetParam();
    SilentServer api;
    ASSERT_NE(api.port(), 0);
    RunningExecutable app(api.origin());
    if (moment.readerGone) app.outputThroughPipe();
    ASSERT_TRUE(app.start());
    // Before that moment the process is still being loaded, which no program can catch a signal in.
    ASSERT_TRUE(vx::test::eventually([&] { return app.catchesTermination(moment.signal); }, kLimit))
        << app.output().toStdString();
    if (moment.afterLine) ASSERT_TRUE(app.waitForLine(moment.afterLine)) << app.output().toStdString();
    if (moment.requestInFlight) ASSERT_TRUE(vx::test::eventually([&] { return api.hasClient(); }, kLimit));
    if (moment.readerGone) app.endReader();
    std::this_thread::sleep_for(std::chrono::milliseconds(moment.delayMs));
    // Under load the first request may still be connecting; both ways it must end cleanly.
    EXPECT_EQ(app.terminate(moment.signal), 0) << moment.name << "\n" << app.output().toStdString();
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"}) {
        EXPECT_FALSE(app.output().contains(report)) << moment.name << "\n" << app.output().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, StopDuringStartUp,
    ::testing::Values(StopMoment{"AtOnce", nullptr, 0}, StopMoment{"After50ms", nullptr, 50},
                      StopMoment{"After300ms", nullptr, 300}, StopMoment{"After1s", nullptr, 1000},
                      StopMoment{"WhenTheCoreAnswers", "[boot.v1] core channel prepare", 0},
                      StopMoment{"AtTheFirstFrame", "[window] first frame", 0},
                      StopMoment{"SoonAfterTheFirstFrame", "[window] first frame", 100},
                      StopMoment{"WhileARequestWaits", "[window] first frame", 0, true},
                      StopMoment{"HungUpAtTheFirstFrame", "[window] first frame", 0, false, SIGHUP},
                      StopMoment{"HungUpWithItsOutputReaderGone", "[window] first frame", 0, false, SIGHUP, true}),
    [](const ::testing::TestParamInfo<StopMoment>& info) { return std::string(info.param.name); });

TEST(Executable, StartedToOutliveItsTerminalItKeepsIgnoringHangUps) {
    RunningExecutable app;
    app.ignoreHangUps();
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(vx::test::eventually([&] { return app.catchesTermination(); }, kLimit)) << app.output().toStdString();
    EXPECT_TRUE(app.ignores(SIGHUP));
    EXPECT_FALSE(app.catchesTermination(SIGHUP));
    EXPECT_EQ(app.terminate(), 0) << app.output().toStdString();
}

// A launch that cannot use its instance folder or cannot hand over ends with 1 and says in one
// console line what failed and why; started from a terminal, it would otherwise end without a word.
// Asked to stop while it waits for the running instance, it ends at once and says so.
enum class InstanceWorld {
    kReadOnlyRuntimeFolder,
    kFolderOpenToOthers,
    kFolderOfAnotherUser,
    kLockThatIsAFolder,
    kRunningButNeverReady,  // the lock is held, nothing listens
    kSocketPathTooLong,     // the lock is held in a runtime folder too deep for a socket
    kRunningAndSilent,      // the lock is held, the socket takes connections and never answers
};

struct RefusedLaunch {
    const char* name;
    InstanceWorld world;
    std::size_t linkBytes;  // the one argument: a link of this size
    const char* line;       // "{folder}" and "{socket}" stand for the instance folder and its socket
    int signal = 0;         // sent once the launch catches it
};

void PrintTo(const RefusedLaunch& launch, std::ostream* out) { *out << launch.name; }

std::string Filled(std::string text, const std::string& name, const std::string& value) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
    }
    return text;
}

// Runs the rest of its arguments with the folder named first mounted read-only, in a user and mount
// namespace of their own.
QStringList ReadOnlyWrapper(const QString& folder) {
    const QString script = "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"";
    return {"unshare", "--user", "--map-root-user", "--mount", "sh", "-c", script, folder};
}

class ALaunchThatCannotGoOn : public ::testing::TestWithParam<RefusedLaunch> {};

TEST_P(ALaunchThatCannotGoOn, ExitsWithOneAndSaysWhy) {
    const RefusedLaunch& c = GetParam();
    RunningExecutable app;
    if (c.world == InstanceWorld::kSocketPathTooLong) {
        app.moveRuntimeFolder(QString(sizeof(sockaddr_un::sun_path), 'r'));
    }
    const std::filesystem::path folder = app.instanceFolder();
    vx::platform::LinuxSingleInstance::Options options;
    options.folder = folder;
    vx::platform::LinuxSingleInstance running(options);
    vx::platform::UniqueFd listener;
    QStringList wrapper;
    switch (c.world) {
        case InstanceWorld::kReadOnlyRuntimeFolder: {
            wrapper = ReadOnlyWrapper(app.runtimeDir());
            QProcess probe;
            probe.start(wrapper.first(), wrapper.mid(1) + QStringList{"true"});
            if (!probe.waitForFinished(Ms(kLimit)) || probe.exitCode() != 0) {
                GTEST_SKIP() << "no user and mount namespace of our own here: "
                             << probe.readAllStandardError().toStdString();
            }
            break;
        }
        case InstanceWorld::kFolderOpenToOthers:
            ASSERT_TRUE(std::filesystem::create_directory(folder));
            std::filesystem::permissions(folder, std::filesystem::perms::all);
            break;
        case InstanceWorld::kFolderOfAnotherUser:
            if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
            ASSERT_TRUE(std::filesystem::create_directory(folder));
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            ASSERT_EQ(::chown(folder.c_str(), 12345, 12345), 0);
            break;
        case InstanceWorld::kLockThatIsAFolder:
            ASSERT_TRUE(std::filesystem::create_directory(folder));
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            ASSERT_TRUE(std::filesystem::create_directory(folder / "Veltrix.Desktop.v1.lock"));
            // With an entry of its own it is not removed.
            ASSERT_TRUE(std::ofstream(folder / "Veltrix.Desktop.v1.lock" / "entry"));
            break;
        case InstanceWorld::kRunningButNeverReady:
        case InstanceWorld::kSocketPathTooLong:
            ASSERT_EQ(running.Acquire(), vx::platform::InstanceRole::kPrimary) << running.FailureReason();
            break;
        case InstanceWorld::kRunningAndSilent: {
            ASSERT_EQ(running.Acquire(), vx::platform::InstanceRole::kPrimary) << running.FailureReason();
            listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = running.SocketPath().string();
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::memcpy(address.sun_path, path.data(), path.size());
            ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(::listen(listener.get(), 8), 0);
            break;
        }
    }
    const std::string head = "veltrix://login?code=";
    const std::string link = head + std::string(c.linkBytes - head.size(), 'x');
    ASSERT_TRUE(app.start({QString::fromStdString(link)}, wrapper));
    if (c.signal != 0) {
        ASSERT_TRUE(vx::test::eventually([&] { return app.catchesTermination(c.signal); }, kLimit))
            << app.output().toStdString();
        app.send(c.signal);
    }
    EXPECT_EQ(app.waitForExit(), 1) << app.output().toStdString();
    const std::string line =
        Filled(Filled(c.line, "{folder}", folder.string()), "{socket}", running.SocketPath().string());
    EXPECT_TRUE(app.hasLine(line)) << "expected: " << line << "\noutput:\n" << app.output().toStdString();
    EXPECT_EQ(app.output().count("[instance]"), 1) << app.output().toStdString();
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer"}) {
        EXPECT_FALSE(app.output().contains(report)) << app.output().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, ALaunchThatCannotGoOn,
    ::testing::Values(
        RefusedLaunch{
            "AReadOnlyRuntimeFolder", InstanceWorld::kReadOnlyRuntimeFolder, 30,
            "[instance] cannot take the instance lock: cannot create the folder {folder}: Read-only file system"},
        RefusedLaunch{
            "AFolderOpenToOthers", InstanceWorld::kFolderOpenToOthers, 30,
            "[instance] cannot take the instance lock: the folder {folder} is open to other users (mode 0777)"},
        RefusedLaunch{
            "AFolderOfAnotherUser", InstanceWorld::kFolderOfAnotherUser, 30,
            "[instance] cannot take the instance lock: the folder {folder} belongs to user 12345, not to user 0"},
        RefusedLaunch{"ALockThatCannotBeOpened", InstanceWorld::kLockThatIsAFolder, 30,
                      "[instance] cannot take the instance lock: the lock file "
                      "{folder}/Veltrix.Desktop.v1.lock is a folder, which cannot be removed: Directory not empty"},
        RefusedLaunch{"AFirstInstanceThatNeverBecomesReady", InstanceWorld::kRunningButNeverReady, 30,
                      "[instance] hand-over: no running instance was ready within 5000 ms: connecting to {socket}: "
                      "No such file or directory"},
        RefusedLaunch{"ARuntimeFolderTooDeepForASocket", InstanceWorld::kSocketPathTooLong, 30,
                      "[instance] hand-over: cannot reach a running instance: {socket} is too long for a socket"},
        RefusedLaunch{"TerminatedWhileItWaits", InstanceWorld::kRunningButNeverReady, 30,
                      "[instance] hand-over: asked to stop before a running instance was ready", SIGTERM},
        RefusedLaunch{"InterruptedWhileItWaits", InstanceWorld::kRunningButNeverReady, 30,
                      "[instance] hand-over: asked to stop before a running instance was ready", SIGINT},
        RefusedLaunch{"HungUpWhileItWaits", InstanceWorld::kRunningButNeverReady, 30,
                      "[instance] hand-over: asked to stop before a running instance was ready", SIGHUP},
        RefusedLaunch{"ALinkOverTheLimit", InstanceWorld::kRunningAndSilent, 32769,
                      "[instance] hand-over: the link is 32769 bytes, more than the 32768 a hand-over carries"},
        RefusedLaunch{"AFirstInstanceThatNeverAnswers", InstanceWorld::kRunningAndSilent, 30,
                      "[instance] hand-over: the link did not reach the running instance: the running instance did "
                      "not answer within 2000 ms"}),
    [](const ::testing::TestParamInfo<RefusedLaunch>& info) { return std::string(info.param.name); });

} // namespace
