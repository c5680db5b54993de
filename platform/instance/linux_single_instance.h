#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/instance/single_instance.h"
#include "platform/posix/cancel_event.h"
#include "platform/posix/unique_fd.h"

namespace vx::platform {

// Who is on the other end of a connection: its user and the executable it runs.
struct PeerIdentity {
  uid_t user = 0;
  std::string executable;
  bool operator==(const PeerIdentity&) const = default;
};

// The session stand-in: a lock file held with flock() and a Unix socket beside it, both in a
// folder only this user may enter (under XDG_RUNTIME_DIR, which is per logon session). The socket
// accepting connections is the ready mark. A later launch sends each request as a record of
// identifier, byte count and bytes, and waits for a one-byte acknowledgement.
class LinuxSingleInstance final : public SingleInstance {
 public:
  struct Options {
    std::filesystem::path folder;  // empty: $XDG_RUNTIME_DIR/veltrix, else /tmp/veltrix-<uid>
    // The lock on the data the window works on: a start with another runtime folder over the same
    // data (another XDG_RUNTIME_DIR) would otherwise open a second window whose writes undo the
    // first's. Empty: none.
    std::filesystem::path dataLock;
    // How the running instance tells a peer and itself; defaults read SO_PEERCRED and /proc.
    std::function<std::optional<PeerIdentity>(int fd)> peerOf;
    std::function<std::optional<PeerIdentity>()> self;
  };

  LinuxSingleInstance();
  explicit LinuxSingleInstance(Options options);
  ~LinuxSingleInstance() override;

  InstanceRole Acquire() override;
  bool MarkReady(std::uintptr_t window, InstanceReceiver* receiver) override;
  void ClearReady() override;
  ReadyWait WaitForReady(std::chrono::milliseconds limit, std::chrono::milliseconds poll,
                         const std::function<bool()>& stopRequested) override;
  bool HandOver(const std::string& link) override;
  bool BringToFront() override;

  std::filesystem::path SocketPath() const;

  static std::optional<PeerIdentity> PeerOfSocket(int fd);
  static std::optional<PeerIdentity> OwnIdentity();

 private:
  // Holds the lock on the data; false, with the reason, when another instance holds it.
  bool TakeDataLock();
  bool Send(std::uint32_t id, const std::string& bytes);
  void Listen();
  void Serve(int fd);

  Options options_;
  UniqueFd lock_;
  UniqueFd dataLock_;
  UniqueFd listener_;
  UniqueFd connection_;  // a later launch's connection to the running instance
  std::unique_ptr<CancelEvent> stop_;
  std::thread thread_;
  InstanceReceiver* receiver_ = nullptr;
  std::optional<PeerIdentity> self_;
};

}  // namespace vx::platform
