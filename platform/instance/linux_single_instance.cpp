/*
 * Keeps one running instance per folder and carries later launches' records to it. An exclusive
 * flock in a private folder decides the role, and a second lock guards the data. The primary then
 * calls MarkReady, which binds a Unix socket and starts a thread that accepts peers, checks them
 * and passes their records to the receiver; ClearReady ends that thread. A later launch calls
 * WaitForReady first, because HandOver and BringToFront send on the connection it stores. A record
 * is a header of id and size, then the bytes, and is answered with one byte.
 */
#include "platform/instance/linux_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/files/linux_file_system.h"
#include "platform/files/linux_lock_file.h"
#include "platform/instance/instance_record.h"
#include "platform/posix/poll_wait.h"

namespace vx::platform {
namespace {

// Launches find each other by these two names inside one folder: a launch with another lock name
// would become a second primary, and one with another socket name would never connect.
constexpr const char* kLockName = "Veltrix.Desktop.v1.lock";
constexpr const char* kSocketName = "Veltrix.AppLinksReady.v1.sock";
// A local sender writes its whole record at once; one that takes longer than this is dropped, well
// within the time the next launch waits for its own acknowledgement.
constexpr std::chrono::milliseconds kRecordLimit{500};

// An empty XDG_RUNTIME_DIR counts as unset. The /tmp fallback carries the effective user id, for
// example /tmp/veltrix-1000, the same id PrepareFolder compares the folder's owner with.
std::filesystem::path DefaultFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::filesystem::path(runtime) / "veltrix";
  return std::filesystem::path("/tmp") / ("veltrix-" + std::to_string(::geteuid()));
}

std::string SystemReason(int error) { return std::generic_category().message(error); }

// The folder must be ours and closed to others, or another user could stand in for the socket.
// Empty when it is; otherwise why not.
std::string PrepareFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    return "cannot create the folder " + folder.string() + ": " + SystemReason(error);
  }
  struct stat info {};
  // lstat does not follow a symbolic link, so a link under this name fails the directory test
  // below instead of passing for its target.
  if (::lstat(folder.c_str(), &info) != 0) {
    const int error = errno;
    return "cannot look at the folder " + folder.string() + ": " + SystemReason(error);
  }
  if (!S_ISDIR(info.st_mode)) return folder.string() + " is not a folder";
  if (info.st_uid != ::geteuid()) {
    return "the folder " + folder.string() + " belongs to user " + std::to_string(info.st_uid) +
           ", not to user " + std::to_string(::geteuid());
  }
  // A single group or other bit is enough to refuse the folder: 0750 & 077 leaves 050, while 0700
  // leaves 0.
  if ((info.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "the folder " + folder.string() + " is open to other users (mode " + mode + ")";
  }
  return {};
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path needs room for its closing NUL, which the memset supplies: with Linux's 108-byte
  // sun_path, 107 bytes fit and 108 are refused.
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.data(), text.size());
  return true;
}

std::optional<std::string> ExecutableOf(const std::string& link) {
  std::vector<char> buffer(4096);
  const ssize_t size = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink adds no NUL and cuts a long target silently, so a result that fills the buffer is
  // taken as cut: 4095 bytes pass, 4096 do not.
  if (size <= 0 || static_cast<std::size_t>(size) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

enum class ReadOutcome { kDone, kLate, kClosed, kFailed };

// Reads exactly `size` bytes unless `limit` passes, the peer goes or `stop` is raised; kFailed
// leaves errno set.
ReadOutcome ReadExactly(int fd, void* target, std::size_t size, const CancelEvent& stop,
                        std::chrono::milliseconds limit) {
  auto* bytes = static_cast<unsigned char*>(target);
  // One deadline covers all the bytes, so a peer that trickles them cannot stretch the limit. Each
  // poll gets only the time left, and less than a whole millisecond counts as none.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ReadOutcome::kLate;
    switch (PollWithCancel(fd, POLLIN, stop, left)) {
      case PollOutcome::Ready:
        break;
      case PollOutcome::TimedOut:
        return ReadOutcome::kLate;
      case PollOutcome::Cancelled:
        // A raised stop is reported like a peer that went away; the callers give up the connection
        // in both cases.
        return ReadOutcome::kClosed;
      case PollOutcome::Failed:
        return ReadOutcome::kFailed;
    }
    const ssize_t got = ::recv(fd, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadOutcome::kFailed;
    if (got == 0) return ReadOutcome::kClosed;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return ReadOutcome::kDone;
}

// Loops over partial sends. MSG_NOSIGNAL turns a vanished peer into an error return instead of a
// SIGPIPE, which by default ends the process. Zero bytes succeed without a send, as BringToFront's
// empty record needs.
bool WriteAll(int fd, const void* source, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(source);
  while (size > 0) {
    const ssize_t put = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

LinuxSingleInstance::LinuxSingleInstance() : LinuxSingleInstance(Options{}) {}

LinuxSingleInstance::LinuxSingleInstance(Options options) : options_(std::move(options)) {
  if (options_.folder.empty()) options_.folder = DefaultFolder();
  if (!options_.peerOf) options_.peerOf = &LinuxSingleInstance::PeerOfSocket;
  if (!options_.self) options_.self = &LinuxSingleInstance::OwnIdentity;
}

LinuxSingleInstance::~LinuxSingleInstance() { ClearReady(); }

std::filesystem::path LinuxSingleInstance::SocketPath() const { return options_.folder / kSocketName; }

std::optional<PeerIdentity> LinuxSingleInstance::PeerOfSocket(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // Without a positive process id there is no /proc entry to look up; an empty result makes Serve
  // drop the peer.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0)
    return std::nullopt;
  auto executable = ExecutableOf("/proc/" + std::to_string(credentials.pid) + "/exe");
  if (!executable) return std::nullopt;
  return PeerIdentity{credentials.uid, std::move(*executable)};
}

std::optional<PeerIdentity> LinuxSingleInstance::OwnIdentity() {
  auto executable = ExecutableOf("/proc/self/exe");
  if (!executable) return std::nullopt;
  return PeerIdentity{::geteuid(), std::move(*executable)};
}

InstanceRole LinuxSingleInstance::Acquire() {
  if (std::string problem = PrepareFolder(options_.folder); !problem.empty()) {
    Fail(std::move(problem));
    return InstanceRole::kUnavailable;
  }
  const std::filesystem::path lockFile = options_.folder / kLockName;
  std::string failure;
  lock_ = OpenLockFile(lockFile, failure);
  if (!lock_) {
    Fail(std::move(failure));
    return InstanceRole::kUnavailable;
  }
  // LOCK_NB makes a held lock answer at once with EWOULDBLOCK, which means another launch is
  // primary; other errors prove nothing of the kind and give kUnavailable. The lock belongs to the
  // open file behind lock_, so that descriptor must stay open while this instance is primary.
  if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return InstanceRole::kSecondary;
    Fail("cannot lock " + lockFile.string() + ": " + SystemReason(error));
    return InstanceRole::kUnavailable;
  }
  // The data lock is tried only with the folder's lock in hand, so a secondary never touches it.
  return TakeDataLock() ? InstanceRole::kPrimary : InstanceRole::kUnavailable;
}

// Where the data cannot be had at all, no other window can work on it either: the start goes on
// and its screens say what became of the data.
bool LinuxSingleInstance::TakeDataLock() {
  // Two launches with different runtime folders each win their own folder's lock yet may share the
  // data. The second meets EWOULDBLOCK here and its Acquire gives kUnavailable, not kSecondary,
  // since the holder's socket is not in its folder.
  const std::filesystem::path& file = options_.dataLock;
  if (file.empty() || EnsurePrivateDirectoryAt(file.parent_path())) return true;
  std::string failure;
  dataLock_ = OpenLockFile(file, failure);
  if (!dataLock_ || ::flock(dataLock_.get(), LOCK_EX | LOCK_NB) == 0) return true;
  // errno is saved before the reset, whose close may overwrite it.
  const int error = errno;
  dataLock_.reset();
  if (error != EWOULDBLOCK) return true;
  return Fail("another window of the program, started with another runtime folder, works on the "
              "same data: " + file.string() + " is held");
}

// Call it only after Acquire returned kPrimary: the unlink below removes whatever socket stands at
// the path, even a live one, and bind would fail if a file were left there. self_, stop_ and
// receiver_ are set before the thread starts because Listen and Serve read them without a lock.
bool LinuxSingleInstance::MarkReady(std::uintptr_t, InstanceReceiver* receiver) {
  if (thread_.joinable() || !receiver) return Fail("already receiving, or no receiver");
  self_ = options_.self();
  if (!self_) return Fail("cannot read this process's own executable from /proc/self/exe");
  sockaddr_un address{};
  if (!FillAddress(SocketPath(), address))
    return Fail(SocketPath().string() + " is too long for a socket");
  // Only the lock holder gets here, so a socket left by an instance that crashed is stale.
  ::unlink(SocketPath().c_str());
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_) return Fail("cannot make a socket: " + SystemReason(errno));
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 8) != 0) {
    const int error = errno;
    listener_.reset();
    return Fail("cannot listen on " + SocketPath().string() + ": " + SystemReason(error));
  }
  stop_ = std::make_unique<CancelEvent>();
  if (!stop_->valid()) {
    listener_.reset();
    ::unlink(SocketPath().c_str());
    return Fail("cannot make the listener's stop event");
  }
  receiver_ = receiver;
  thread_ = std::thread([this] { Listen(); });
  return true;
}

// Without a thread this does nothing, so a secondary's destructor leaves the primary's socket in
// place. Otherwise the path goes first, so that no new launch can connect, then the stop wakes the
// thread, and only after the join are the listener and receiver dropped. The receiver's callbacks
// run on that thread, so they must not call this: the thread would be joining itself.
void LinuxSingleInstance::ClearReady() {
  if (!thread_.joinable()) return;
  ::unlink(SocketPath().c_str());
  stop_->Raise();
  thread_.join();
  listener_.reset();
  receiver_ = nullptr;
}

void LinuxSingleInstance::Listen() {
  while (!stop_->IsRaised()) {
    if (PollWithCancel(listener_.get(), POLLIN, *stop_, kNoLimit) != PollOutcome::Ready) return;
    UniqueFd peer(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // The peer's descriptor closes at the end of each round; a sender still waiting for its answer
    // reads that as a refusal.
    if (peer) Serve(peer.get());
  }
}

// One later launch at a time; a peer that stalls is dropped after kRecordLimit, so it cannot hold
// the running instance up.
void LinuxSingleInstance::Serve(int fd) {
  const auto peer = options_.peerOf(fd);
  // The peer must run as the same user and from the same executable path as this process;
  // otherwise it is dropped before a byte is read.
  if (!peer || peer->user != self_->user || peer->executable != self_->executable) return;
  for (;;) {
    // Both numbers travel in native byte order, as the two ends share one machine. The loop lets
    // one connection carry several records, but a sender that pauses longer than kRecordLimit
    // before the next header is dropped.
    std::uint32_t header[2] = {};
    if (ReadExactly(fd, header, sizeof header, *stop_, kRecordLimit) != ReadOutcome::kDone) return;
    const auto [id, size] = std::pair(header[0], header[1]);
    std::string bytes;
    if (id == kHandOverLinkId) {
      // The size counts the closing NUL, so "abc" arrives as 4 and the smallest link as 2; an
      // empty link is refused. The bound is checked before the resize, so a peer's number cannot
      // force a huge allocation.
      if (size < 2 || size > kMaxHandOverBytes + 1) return;
      bytes.resize(size);
      if (ReadExactly(fd, bytes.data(), size, *stop_, kRecordLimit) != ReadOutcome::kDone) return;
      if (bytes.back() != '\0') return;
      bytes.pop_back();
      if (bytes.find('\0') != std::string::npos) return;
      receiver_->OnLink(std::move(bytes));
    } else if (id == kBringToFrontId && size == 0) {
      receiver_->OnBringToFront();
    } else {
      return;
    }
    // The answer goes out after the callback returns, so a slow receiver uses up the sender's
    // kHandOverTimeout.
    if (!WriteAll(fd, &kRecordAccepted, 1)) return;
  }
}

ReadyWait LinuxSingleInstance::WaitForReady(std::chrono::milliseconds limit,
                                            std::chrono::milliseconds poll,
                                            const std::function<bool()>& stopRequested) {
  sockaddr_un address{};
  if (!FillAddress(SocketPath(), address)) {
    Fail(SocketPath().string() + " is too long for a socket");
    return ReadyWait::kFailed;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto stopped = [&] { return stopRequested && stopRequested(); };
  for (;;) {
    if (stopped()) return ReadyWait::kStopped;
    // Without blocking: a blocking connect sleeps, past the bound and any stop, while the running
    // instance's listen backlog is full (that answers EAGAIN here and is tried again).
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
      Fail("cannot make a socket: " + SystemReason(errno));
      return ReadyWait::kFailed;
    }
    // A connect still under way, or interrupted by a signal, completes in the background. The
    // inner loop polls for that in slices of at most `poll`, asking for a stop between them, and
    // SO_ERROR then gives the real result, 0 on success.
    int error = 0;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      error = errno;
    }
    while (error == EINPROGRESS || error == EINTR) {
      if (stopped()) return ReadyWait::kStopped;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          limit - (std::chrono::steady_clock::now() - start));
      if (left.count() <= 0) break;
      pollfd connecting{fd.get(), POLLOUT, 0};
      const int ready = ::poll(&connecting, 1, static_cast<int>(std::min(left, poll).count()));
      if (ready < 0) {
        error = errno;
      } else if (ready > 0) {
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
    // The hand-over's own reads and writes wait as a blocking socket does.
    if (error == 0 && ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
      error = errno;
    }
    // Ready means the kernel has queued the connection; the running instance may not have accepted
    // it yet.
    if (error == 0) {
      connection_ = std::move(fd);
      return ReadyWait::kReady;
    }
    // The limit is tested after an attempt, so even a limit of 0 tries once. With a limit of 1000
    // ms and a poll of 100, a failure at 950 still sleeps and tries again at about 1050 before
    // giving up.
    if (std::chrono::steady_clock::now() - start >= limit) {
      Fail("connecting to " + SocketPath().string() + ": " + SystemReason(error));
      return ReadyWait::kTimedOut;
    }
    std::this_thread::sleep_for(poll);
  }
}

bool LinuxSingleInstance::Send(std::uint32_t id, const std::string& bytes) {
  if (!connection_) return Fail("no connection to the running instance");
  const std::uint32_t header[2] = {id, static_cast<std::uint32_t>(bytes.size())};
  // A failed send may leave half a record in the stream, so the connection is dropped and further
  // sends fail until WaitForReady makes a new one.
  if (!WriteAll(connection_.get(), header, sizeof header) || !WriteAll(connection_.get(), bytes.data(), bytes.size())) {
    const int error = errno;
    connection_.reset();
    return Fail("sending to " + SocketPath().string() + ": " + SystemReason(error));
  }
  // Nothing raises this event, so the wait ends only with an answer, a closed connection, an error
  // or the timeout.
  CancelEvent never;
  unsigned char answer = 0;
  const ReadOutcome read = ReadExactly(connection_.get(), &answer, 1, never, kHandOverTimeout);
  const int error = errno;
  if (read == ReadOutcome::kDone && answer == kRecordAccepted) return true;
  connection_.reset();
  switch (read) {
    case ReadOutcome::kLate:
      return Fail("the running instance did not answer within " +
                  std::to_string(kHandOverTimeout.count()) + " ms");
    case ReadOutcome::kFailed:
      return Fail("waiting for the running instance's answer: " + SystemReason(error));
    // Serve closes the connection when it rejects a peer or a record, so an end without an answer
    // counts as a refusal, as does a byte other than kRecordAccepted.
    case ReadOutcome::kClosed:
    case ReadOutcome::kDone:
      break;
  }
  return Fail("the running instance refused the record");
}

bool LinuxSingleInstance::HandOver(const std::string& link) {
  if (link.size() > kMaxHandOverBytes) {
    return Fail("the link is " + std::to_string(link.size()) + " bytes, more than " +
                std::to_string(kMaxHandOverBytes));
  }
  // The NUL is added after the length check, so the longest record is kMaxHandOverBytes + 1 bytes,
  // exactly what Serve still takes.
  std::string record = link;
  record.push_back('\0');
  return Send(kHandOverLinkId, record);
}

bool LinuxSingleInstance::BringToFront() { return Send(kBringToFrontId, {}); }

}  // namespace vx::platform
