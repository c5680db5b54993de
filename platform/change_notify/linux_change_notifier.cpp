/*
 * Follows network changes and resumes from sleep, each subscription with a watching thread of its
 * own. The network watch waits on a netlink socket, empties it and calls back; the resume watch
 * wakes at a fixed interval and compares the suspended time with its last reading. Both wait
 * through PollWithCancel, so destroying the subscription raises the cancel event, ends the loop
 * and joins the thread. A callback must therefore not destroy its own subscription, as the thread
 * would join itself.
 */
#include "platform/change_notify/linux_change_notifier.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <ctime>
#include <system_error>
#include <thread>

#include "platform/console/console_log.h"
#include "platform/posix/cancel_event.h"
#include "platform/posix/poll_wait.h"
#include "platform/posix/unique_fd.h"

namespace vx::platform {
namespace {

constexpr unsigned kRouteGroups =
    RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

std::int64_t Milliseconds(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// One watching thread; going away stops it and waits for it.
class WatchThread final : public ChangeSubscription {
 public:
  template <class Body>
  explicit WatchThread(Body body) : thread_([this, body = std::move(body)] { body(cancel_); }) {}
  ~WatchThread() override {
    cancel_.Raise();
    thread_.join();
  }

 private:
  // Must stay declared before thread_: the thread uses it from its first moment, and members are
  // built in order of declaration.
  CancelEvent cancel_;
  std::thread thread_;
};

// Empty, as the interface has it, when no thread can be started for the watch.
template <class Body>
std::unique_ptr<ChangeSubscription> StartWatch(std::string_view what, Body body) {
  try {
    return std::make_unique<WatchThread>(std::move(body));
  } catch (const std::system_error& e) {
    ConsoleLine("[change_notify]",
                std::string(what) + " not followed: no thread (" + e.what() + ")");
    return nullptr;
  }
}

// Reads every message that is waiting; an overrun (ENOBUFS) still means something changed.
void Drain(int socket) {
  // The contents are thrown away, because the callback is told only that something changed. The
  // loop ends when recv finds nothing left, which relies on the socket being non-blocking; on a
  // blocking one it would hang here, out of reach of the cancel event.
  char buffer[8192];
  while (true) {
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got > 0 || (got < 0 && (errno == EINTR || errno == ENOBUFS))) continue;
    return;
  }
}

}  // namespace

std::int64_t SuspendedMilliseconds() {
  return Milliseconds(CLOCK_BOOTTIME) - Milliseconds(CLOCK_MONOTONIC);
}

LinuxChangeNotifier::LinuxChangeNotifier(ResumeWatch resumeWatch)
    : resumeWatch_(std::move(resumeWatch)) {}

std::unique_ptr<ChangeSubscription> LinuxChangeNotifier::NotifyIpInterfaceChange(
    std::function<void()> callback) {
  UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!socket) return nullptr;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = kRouteGroups;
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return nullptr;
  }
  return StartWatch(
      "interface changes", [socket = std::make_shared<UniqueFd>(std::move(socket)),
                            callback = std::move(callback)](const CancelEvent& cancel) {
        while (PollWithCancel(socket->get(), POLLIN, cancel, kNoLimit) == PollOutcome::Ready) {
          // Emptying the socket first turns a burst of messages into one callback. A change that
          // arrives while the callback runs leaves the socket readable, so the next round reports
          // it.
          Drain(socket->get());
          callback();
        }
      });
}

std::unique_ptr<ChangeSubscription> LinuxChangeNotifier::NotifySystemResume(
    std::function<void()> callback) {
  return StartWatch(
      "resumes", [watch = resumeWatch_, callback = std::move(callback)](const CancelEvent& cancel) {
        std::int64_t last = watch.suspendedMs();
        // There is no descriptor to watch, so a timeout is the normal outcome and any other ends
        // the watch.
        while (PollWithCancel(-1, 0, cancel, watch.checkInterval) == PollOutcome::TimedOut) {
          const std::int64_t now = watch.suspendedMs();
          // With the default minimum of 1000 ms, a reading that goes from 5000 to 65000 is a sleep
          // of 60000 ms and is told. As last moves on at each check, sleeps of 800 and 700 ms seen
          // by two separate checks do not add up, and neither is told.
          if (now - last >= watch.minimumSleep.count()) callback();
          last = now;
        }
      });
}

}  // namespace vx::platform
