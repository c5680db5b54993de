#include "platform/instance/linux_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/instance/instance_record.h"
#include "platform/posix/poll_wait.h"

namespace vx::platform {
namespace {

constexpr const char* kLockName = "Veltrix.Desktop.v1.lock";
constexpr const char* kSocketName = "Veltrix.AppLinksReady.v1.sock";

std::filesystem::path DefaultFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::filesystem::path(runtime) / "veltrix";
  return std::filesystem::path("/tmp") / ("veltrix-" + std::to_string(::geteuid()));
}

// The folder must be ours and closed to others, or another user could stand in for the socket.
bool PrepareFolder(const std::filesystem::path& folder) {
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, text.data(), text.size());
  return true;
}

std::optional<std::string> ExecutableOf(const std::string& link) {
  std::vector<char> buffer(4096);
  const ssize_t size = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (size <= 0 || static_cast<std::size_t>(size) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// Reads exactly `size` bytes unless `limit` passes, the peer goes or `stop` is raised.
bool ReadExactly(int fd, void* target, std::size_t size, const CancelEvent& stop,
                 std::chrono::milliseconds limit) {
  auto* bytes = static_cast<unsigned char*>(target);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (PollWithCancel(fd, POLLIN, stop, left) != PollOutcome::Ready) return false;
    const ssize_t got = ::recv(fd, bytes, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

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
  if (!PrepareFolder(options_.folder)) return InstanceRole::kUnavailable;
  lock_.reset(::open((options_.folder / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock_) return InstanceRole::kUnavailable;
  if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) return InstanceRole::kPrimary;
  return errno == EWOULDBLOCK ? InstanceRole::kSecondary : InstanceRole::kUnavailable;
}

bool LinuxSingleInstance::MarkReady(std::uintptr_t, InstanceReceiver* receiver) {
  if (thread_.joinable() || !receiver) return false;
  self_ = options_.self();
  if (!self_) return false;
  sockaddr_un address{};
  if (!FillAddress(SocketPath(), address)) return false;
  // Only the lock holder gets here, so a socket left by an instance that crashed is stale.
  ::unlink(SocketPath().c_str());
  listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener_) return false;
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 8) != 0) {
    listener_.reset();
    return false;
  }
  stop_ = std::make_unique<CancelEvent>();
  if (!stop_->valid()) {
    listener_.reset();
    ::unlink(SocketPath().c_str());
    return false;
  }
  receiver_ = receiver;
  thread_ = std::thread([this] { Listen(); });
  return true;
}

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
    if (peer) Serve(peer.get());
  }
}

// One later launch at a time; a peer that stalls is dropped after the hand-over time-out, so it
// cannot hold the running instance up.
void LinuxSingleInstance::Serve(int fd) {
  const auto peer = options_.peerOf(fd);
  if (!peer || peer->user != self_->user || peer->executable != self_->executable) return;
  for (;;) {
    std::uint32_t header[2] = {};
    if (!ReadExactly(fd, header, sizeof header, *stop_, kHandOverTimeout)) return;
    const auto [id, size] = std::pair(header[0], header[1]);
    std::string bytes;
    if (id == kHandOverLinkId) {
      if (size < 2 || size > kMaxHandOverBytes + 1) return;
      bytes.resize(size);
      if (!ReadExactly(fd, bytes.data(), size, *stop_, kHandOverTimeout)) return;
      if (bytes.back() != '\0') return;
      bytes.pop_back();
      if (bytes.find('\0') != std::string::npos) return;
      receiver_->OnLink(std::move(bytes));
    } else if (id == kBringToFrontId && size == 0) {
      receiver_->OnBringToFront();
    } else {
      return;
    }
    if (!WriteAll(fd, &kRecordAccepted, 1)) return;
  }
}

bool LinuxSingleInstance::WaitForReady(std::chrono::milliseconds limit, std::chrono::milliseconds poll) {
  sockaddr_un address{};
  if (!FillAddress(SocketPath(), address)) return false;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      connection_ = std::move(fd);
      return true;
    }
    if (std::chrono::steady_clock::now() - start >= limit) return false;
    std::this_thread::sleep_for(poll);
  }
}

bool LinuxSingleInstance::Send(std::uint32_t id, const std::string& bytes) {
  if (!connection_) return false;
  const std::uint32_t header[2] = {id, static_cast<std::uint32_t>(bytes.size())};
  if (!WriteAll(connection_.get(), header, sizeof header) || !WriteAll(connection_.get(), bytes.data(), bytes.size())) {
    connection_.reset();
    return false;
  }
  CancelEvent never;
  unsigned char answer = 0;
  if (!ReadExactly(connection_.get(), &answer, 1, never, kHandOverTimeout) || answer != kRecordAccepted) {
    connection_.reset();
    return false;
  }
  return true;
}

bool LinuxSingleInstance::HandOver(const std::string& link) {
  if (link.size() > kMaxHandOverBytes) return false;
  std::string record = link;
  record.push_back('\0');
  return Send(kHandOverLinkId, record);
}

bool LinuxSingleInstance::BringToFront() { return Send(kBringToFrontId, {}); }

}  // namespace vx::platform
