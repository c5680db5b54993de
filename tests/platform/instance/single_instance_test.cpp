// The Linux instance lock and hand-over between two objects of this process, which share its
// user and executable; other peers are played by the injected identity reader.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/instance/instance_record.h"
#include "platform/instance/linux_single_instance.h"
#include "platform/posix/unique_fd.h"
#include "tests/support/eventually.h"
#include "tests/support/file_stand_ins.h"
#include "tests/support/temp_folder.h"

namespace vx::platform {
namespace {

using namespace std::chrono_literals;

// Plays an earlier and a later launch as two objects in one test, checking who gets the lock, how
// a wait ends and which messages arrive. A test acquires with the first object, marks it ready
// with a receiver, then lets the second wait before it hands over a link or asks for the window.
// Both compete because the fixture gives them the same session folder. The receiver records
// deliveries under a mutex, since they need not come on the test's own thread. Raw sockets stand
// in where a peer must misbehave.
class RecordingReceiver final : public InstanceReceiver {
 public:
  void OnLink(std::string link) override {
    std::lock_guard lock(mutex);
    links.push_back(std::move(link));
  }
  void OnBringToFront() override {
    std::lock_guard lock(mutex);
    ++raised;
  }
  // Returns a copy made under the lock, so a comparison is not disturbed by a link that arrives
  // meanwhile.
  std::vector<std::string> Links() {
    std::lock_guard lock(mutex);
    return links;
  }
  int Raised() {
    std::lock_guard lock(mutex);
    return raised;
  }
  std::mutex mutex;
  std::vector<std::string> links;
  int raised = 0;
};

struct SessionFixture : ::testing::Test {
  // Each call names the same folder, so objects built from these options contend for one lock and
  // one socket. With no reader given, peerOf stays empty and real peers are accepted, as the plain
  // hand-over tests show.
  LinuxSingleInstance::Options Options(std::function<std::optional<PeerIdentity>(int)> peerOf = {}) {
    LinuxSingleInstance::Options options;
    options.folder = folder / "session";
    options.peerOf = std::move(peerOf);
    return options;
  }
  test::TempFolder folder;
  // Instances get a pointer to this receiver. They are locals of the test body, so they are gone
  // before the fixture's members are destroyed.
  RecordingReceiver receiver;
};

TEST_F(SessionFixture, OneLockPerSessionAndTheLinkReachesTheRunningInstance) {
  LinuxSingleInstance first(Options());
  ASSERT_EQ(first.Acquire(), InstanceRole::kPrimary);
  LinuxSingleInstance second(Options());
  EXPECT_EQ(second.Acquire(), InstanceRole::kSecondary);
  // Not ready yet: the later launch gives up when its wait runs out.
  EXPECT_EQ(second.WaitForReady(60ms, 10ms, {}), ReadyWait::kTimedOut);

  ASSERT_TRUE(first.MarkReady(0, &receiver));
  struct stat info {};
  ASSERT_EQ(::stat((folder / "session").c_str(), &info), 0);
  // No test step made this folder, so the mode shows that the instance itself creates it for its
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ASSERT_EQ(second.WaitForReady(kReadyWait, kReadyPoll, {}), ReadyWait::kReady);
  // Sized so that the whole link meets the limit exactly: 2 bytes of "x:", the limit less 12, and
  // 10 digits add up to the limit. The refused link below has 2 bytes plus the limit less 1, which
  // is one byte too many.
  const std::string exact(kMaxHandOverBytes - 12, 'a');
  EXPECT_TRUE(second.HandOver("veltrix://login?code=ПРИВЕТ"));
  EXPECT_TRUE(second.HandOver("x:" + exact + "0123456789"));
  EXPECT_FALSE(second.HandOver("x:" + std::string(kMaxHandOverBytes - 1, 'b')));
  EXPECT_TRUE(second.BringToFront());
  // Read straight after the calls, with no waiting: a true answer has to mean that the receiver
  // already has the message. The oversized link must be absent altogether, not cut short.
  EXPECT_EQ(receiver.Links(), (std::vector<std::string>{"veltrix://login?code=ПРИВЕТ", "x:" + exact + "0123456789"}));
  EXPECT_EQ(receiver.Raised(), 1);

  // Withdraws readiness but keeps the lock, so a later launch is still secondary and finds nobody
  // to hand over to.
  first.ClearReady();
  LinuxSingleInstance third(Options());
  EXPECT_EQ(third.Acquire(), InstanceRole::kSecondary);
  EXPECT_EQ(third.WaitForReady(30ms, 10ms, {}), ReadyWait::kTimedOut);
}

// A socket that listens and never accepts, with its backlog full: a blocking connect to it sleeps
// until the listener goes.
struct FullBacklog {
  explicit FullBacklog(const std::filesystem::path& socket) {
    std::filesystem::create_directories(socket.parent_path());
    ::chmod(socket.parent_path().c_str(), 0700);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the zeroed last byte then remains as the
    // terminator.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const auto* at = reinterpret_cast<const sockaddr*>(&address);
    listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener || ::bind(listener.get(), at, sizeof address) != 0 ||
        ::listen(listener.get(), 0) != 0) {
      return;
    }
    // Connections are kept in the vector because closing them could free places in the backlog.
    // The bound ends the loop should the queue never fill.
    while (queued.size() < 1000) {
      UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      if (::connect(client.get(), at, sizeof address) != 0) {
        // A non-blocking connect to a Unix socket reports EAGAIN when the backlog is full. Any
        // other error leaves the flag false, and the test stops at its assertion.
        full = errno == EAGAIN;
        return;
      }
      queued.push_back(std::move(client));
    }
  }
  UniqueFd listener;
  std::vector<UniqueFd> queued;
  bool full = false;
};

// Only a wait that ran its time says so: one that cannot go on, or is asked to stop, ends at once
// (a limit far beyond what those cases need: waited out, they would answer kTimedOut).
TEST_F(SessionFixture, AWaitEndsAsSoonAsItCannotOrNeedNotGoOn) {
  // Holds the lock but is never marked ready, so the session folder has no socket and a connect
  // there fails with "No such file or directory".
  LinuxSingleInstance running(Options());
  ASSERT_EQ(running.Acquire(), InstanceRole::kPrimary);
  int looks = 0;
  const auto stopAtTheThirdLook = [&] { return ++looks >= 3; };
  int busyLooks = 0;
  const auto stopAtTheThirdBusyLook = [&] { return ++busyLooks >= 3; };
  // Has to be the name an instance derives from its folder, or the wait would look past this
  // listener.
  const std::filesystem::path busySocket = folder / "busy" / "Veltrix.AppLinksReady.v1.sock";
  const FullBacklog busy(busySocket);
  ASSERT_TRUE(busy.full) << "the backlog could not be filled";
  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::chrono::milliseconds limit;
    std::function<bool()> stopRequested;
    ReadyWait outcome;
    std::string reason;
  };
  // This one folder name is already as long as the whole sun_path field, so no socket path below
  // it can fit, wherever the temporary folder lies.
  const std::filesystem::path deep = folder / std::string(sizeof(sockaddr_un::sun_path), 'd');
  const Case cases[] = {
      {"the time runs out",
       folder / "session",
       60ms,
       {},
       ReadyWait::kTimedOut,
       "connecting to " + (folder / "session" / "Veltrix.AppLinksReady.v1.sock").string() +
           ": No such file or directory"},
      {"a socket path too long for a socket",
       deep,
       30s,
       {},
       ReadyWait::kFailed,
       (deep / "Veltrix.AppLinksReady.v1.sock").string() + " is too long for a socket"},
      {"asked to stop", folder / "session", 30s, stopAtTheThirdLook, ReadyWait::kStopped, ""},
      {"the running instance's backlog is full",
       folder / "busy",
       60ms,
       {},
       ReadyWait::kTimedOut,
       "connecting to " + busySocket.string() + ": Resource temporarily unavailable"},
      {"asked to stop while the backlog is full", folder / "busy", 30s, stopAtTheThirdBusyLook,
       ReadyWait::kStopped, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinuxSingleInstance::Options options = Options();
    options.folder = c.folder;
    LinuxSingleInstance later(options);
    EXPECT_EQ(later.WaitForReady(c.limit, 10ms, c.stopRequested), c.outcome);
    // A wait that timed out reports its connect error, while a stopped one leaves the reason empty
    // because nothing failed.
    EXPECT_EQ(later.FailureReason(), c.reason);
  }
  // Exactly three looks: the wait goes on after two refusals to stop and does not ask again once
  // told to.
  EXPECT_EQ(looks, 3);
  EXPECT_EQ(busyLooks, 3);
}

TEST_F(SessionFixture, TheLockGoesWithItsHolder) {
  {
    // The scope ends without ClearReady, so destruction alone has to release the lock.
    LinuxSingleInstance first(Options());
    ASSERT_EQ(first.Acquire(), InstanceRole::kPrimary);
    ASSERT_TRUE(first.MarkReady(0, &receiver));
  }
  LinuxSingleInstance next(Options());
  EXPECT_EQ(next.Acquire(), InstanceRole::kPrimary);
  // The socket the previous holder left is replaced.
  EXPECT_TRUE(next.MarkReady(0, &receiver));
}

TEST_F(SessionFixture, WhatStandsInTheLockFilesPlaceDoesNotKeepTheWindowAway) {
  for (const test::StandIn standIn : test::everyStandIn()) {
    SCOPED_TRACE(test::nameOf(standIn));
    std::filesystem::remove_all(folder / "session");
    std::filesystem::create_directory(folder / "session");
    std::filesystem::permissions(folder / "session", std::filesystem::perms::owner_all);
    test::putInPlace(standIn, folder / "session" / "Veltrix.Desktop.v1.lock");
    LinuxSingleInstance first(Options());
    EXPECT_EQ(first.Acquire(), InstanceRole::kPrimary) << first.FailureReason();
    LinuxSingleInstance second(Options());
    EXPECT_EQ(second.Acquire(), InstanceRole::kSecondary) << second.FailureReason();
  }
}

TEST_F(SessionFixture, AFolderOthersMayEnterIsRefused) {
  std::filesystem::create_directory(folder / "session");
  // Set explicitly because the process's umask may narrow the mode a new folder gets. The answer
  // is kUnavailable, so the caller can tell this from another instance holding the lock.
  std::filesystem::permissions(folder / "session", std::filesystem::perms::all);
  LinuxSingleInstance instance(Options());
  EXPECT_EQ(instance.Acquire(), InstanceRole::kUnavailable);
}

TEST_F(SessionFixture, AHandOverFromAnotherUserOrExecutableIsRefused) {
  const auto self = LinuxSingleInstance::OwnIdentity();
  ASSERT_TRUE(self);
  struct Case {
    const char* name;
    std::optional<PeerIdentity> peer;
  };
  const Case cases[] = {
      {"another user", PeerIdentity{self->user + 1, self->executable}},
      {"another executable", PeerIdentity{self->user, self->executable + "-other"}},
      {"unknown peer", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto peer = c.peer;
    // Only the receiving side gets the false identity. The later launch still finds it ready, so
    // the refusal comes at the hand-over and not at the wait.
    LinuxSingleInstance first(Options([peer](int) { return peer; }));
    ASSERT_EQ(first.Acquire(), InstanceRole::kPrimary);
    ASSERT_TRUE(first.MarkReady(0, &receiver));
    LinuxSingleInstance second(Options());
    ASSERT_EQ(second.WaitForReady(kReadyWait, kReadyPoll, {}), ReadyWait::kReady);
    EXPECT_FALSE(second.HandOver("veltrix://gift?x=1"));
    EXPECT_TRUE(receiver.Links().empty());
  }
}

// A peer that lies about the size or never finishes its record is dropped without the running
// instance reading past the limit or waiting for ever.
TEST_F(SessionFixture, MalformedRecordsAreDropped) {
  LinuxSingleInstance first(Options());
  ASSERT_EQ(first.Acquire(), InstanceRole::kPrimary);
  ASSERT_TRUE(first.MarkReady(0, &receiver));
  const auto connectRaw = [&] {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = first.SocketPath().string();
    // The zeroed address supplies the terminator, and the path fits because MarkReady has already
    // succeeded with it.
    std::memcpy(address.sun_path, path.data(), path.size());
    EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  };
  const auto answer = [](int fd) {
    unsigned char byte = 0;
    // Gives the answer byte, or -1 when the connection ends or fails without one. It blocks while
    // the peer stays silent, so a dropped record must also have its connection closed.
    return ::recv(fd, &byte, 1, 0) == 1 ? byte : -1;
  };
  struct Case {
    const char* name;
    std::uint32_t id;
    std::uint32_t size;
    std::string bytes;
  };
  const Case cases[] = {
      {"oversized", kHandOverLinkId, static_cast<std::uint32_t>(kMaxHandOverBytes + 2), std::string(kMaxHandOverBytes + 2, 'a')},
      {"no terminator", kHandOverLinkId, 3, "a:b"},
      {"inner NUL", kHandOverLinkId, 5, std::string("a\0:b\0", 5)},
      {"unknown record", 77, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFd fd = connectRaw();
    // A record starts with its id and size as two 32-bit numbers, then the bytes. The instance may
    // hang up after the header, so MSG_NOSIGNAL keeps a late send from ending the test with
    // SIGPIPE.
    const std::uint32_t header[2] = {c.id, c.size};
    ::send(fd.get(), header, sizeof header, MSG_NOSIGNAL);
    ::send(fd.get(), c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
    EXPECT_EQ(answer(fd.get()), -1);
  }
  EXPECT_TRUE(receiver.Links().empty());

  // A stalled peer does not block the next launch for longer than the hand-over time-out.
  UniqueFd stalled = connectRaw();
  LinuxSingleInstance second(Options());
  ASSERT_EQ(second.WaitForReady(kReadyWait, kReadyPoll, {}), ReadyWait::kReady);
  EXPECT_TRUE(second.HandOver("a:b"));
  EXPECT_EQ(receiver.Links(), std::vector<std::string>{"a:b"});
}

}  // namespace
}  // namespace vx::platform
