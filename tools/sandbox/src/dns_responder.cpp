/*
 * Plays a DNS server on loopback UDP whose behaviour can be changed while it runs, and offers an
 * IPv6 loopback TCP port that either accepts or refuses. The responder's constructor binds two
 * sockets and starts one thread; for each query the thread copies the current script and replies,
 * misbehaves or stays silent as it says. script swaps that script under a mutex. The destructor
 * stops and joins the thread before it closes the sockets.
 */
#include "sandbox/dns_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vx::sandbox {
namespace {

// Port 0 lets the system pick a free port; boundPort receives the one really bound. The caller
// owns the returned descriptor, and every throw after the socket is made closes it first.
int udpSocket(const std::string& host, int port, int& boundPort) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw std::runtime_error("no UDP socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 || !(ntohl(address.sin_addr.s_addr) >> 24 == 127)) {
        ::close(fd);
        throw std::runtime_error("DNS responders listen on loopback only, not " + host);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, because close may change errno before the message is built.
        const int failure = errno;
        ::close(fd);
        throw std::runtime_error("cannot bind UDP " + host + ":" + std::to_string(port) + " (" +
                                 std::strerror(failure) + ")");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    return fd;
}

// Starts from a copy of the query, so the id and the question go back as they came. The query must
// hold at least 8 bytes for the writes below; loop lets through none under 12.
std::vector<uint8_t> replyTo(const uint8_t* query, size_t size, bool withAddress) {
    std::vector<uint8_t> reply(query, query + size);
    reply[2] = 0x81;  // a response, recursion desired
    reply[3] = withAddress ? 0x80 : 0x83;  // recursion available; no error or NXDOMAIN
    reply[6] = 0;
    reply[7] = withAddress ? 1 : 0;
    // These bytes go after the copied query only when reply[7] is 1, so the two have to change
    // together.
    if (withAddress) {
        const uint8_t answer[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1};
        reply.insert(reply.end(), std::begin(answer), std::end(answer));
    }
    return reply;
}

} // namespace

// The thread and its owner share this. The mutex guards script, the flag and counter are atomic,
// and the sockets are set before the thread starts.
struct DnsResponder::State {
    std::string host;
    int fd = -1;
    int port = 0;
    // A second socket on the same host, used to send a reply from a port the client did not ask.
    int otherFd = -1;
    int otherPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> queries{0};
    std::mutex mutex;
    DnsScript script;
    std::thread thread;

    void loop() {
        while (!stopping) {
            pollfd waiting{fd, POLLIN, 0};
            // The 50 ms limit lets the loop look at stopping even when no query arrives; without
            // it the destructor's join could wait forever.
            if (::poll(&waiting, 1, 50) <= 0) continue;
            uint8_t buffer[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // Drops failed reads and anything shorter than a DNS header, before counting. Both
            // replyTo and the 11-byte short reply rely on this.
            if (got < 12) continue;
            const int seen = ++queries;
            DnsScript now;
            {
                std::lock_guard lock(mutex);
                // Copied so that the lock is not held during the delay, which would block script.
                // The delay does hold up later queries, as one thread serves them all.
                now = script;
            }
            if (now.delay.count() > 0) std::this_thread::sleep_for(now.delay);
            std::vector<uint8_t> reply;
            int from_fd = fd;
            switch (now.kind) {
                case DnsScript::Kind::answer: reply = replyTo(buffer, static_cast<size_t>(got), true); break;
                case DnsScript::Kind::noAnswer: reply = replyTo(buffer, static_cast<size_t>(got), false); break;
                case DnsScript::Kind::wrongId:
                    reply = replyTo(buffer, static_cast<size_t>(got), true);
                    // Flips every bit of the first id byte, so the id always differs from the
                    // query's: 0x12 becomes 0xed.
                    reply[0] ^= 0xff;
                    break;
                // One byte less than the 12-byte DNS header, so the reply cannot be parsed.
                case DnsScript::Kind::shortReply: reply = std::vector<uint8_t>(buffer, buffer + 11); break;
                case DnsScript::Kind::otherPort:
                    reply = replyTo(buffer, static_cast<size_t>(got), true);
                    from_fd = otherFd;
                    break;
                case DnsScript::Kind::dropFirst:
                    // Counts from the responder's start, not from the moment the script was set:
                    // after one earlier query, nothing is dropped.
                    if (seen == 1) continue;
                    reply = replyTo(buffer, static_cast<size_t>(got), true);
                    break;
                case DnsScript::Kind::silence: continue;
            }
            ::sendto(from_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
};

DnsResponder::DnsResponder(const std::string& host, int port) : state_(std::make_unique<State>()) {
    state_->host = host;
    state_->fd = udpSocket(host, port, state_->port);
    state_->otherFd = udpSocket(host, 0, state_->otherPort);
    // The thread uses a plain pointer to the state, which holds because the destructor joins the
    // thread before state_ is freed.
    State* state = state_.get();
    state_->thread = std::thread([state] { state->loop(); });
}

// The join must come before the closes, since the loop may still be polling or sending on these
// descriptors. A scripted delay in progress is waited out.
DnsResponder::~DnsResponder() {
    state_->stopping = true;
    if (state_->thread.joinable()) state_->thread.join();
    ::close(state_->fd);
    ::close(state_->otherFd);
}

int DnsResponder::port() const { return state_->port; }
const std::string& DnsResponder::host() const { return state_->host; }
int DnsResponder::queryCount() const { return state_->queries; }

void DnsResponder::script(DnsScript script) {
    std::lock_guard lock(state_->mutex);
    state_->script = script;
}

// The port is left at zero, so the system picks one and getsockname reads it back. When accepting,
// the system completes connections up to the backlog of 16 on its own; nothing here calls accept.
Ipv6Target::Ipv6Target(bool accepting) {
    fd_ = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("no IPv6 socket");
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int failure = errno;
        ::close(fd_);
        throw std::runtime_error(std::string("cannot bind TCP [::1] (") + std::strerror(failure) + ")");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin6_port);
    if (accepting) {
        ::listen(fd_, 16);
    } else {
        // Bound but never listening: a connect to it is refused at once.
    }
}

Ipv6Target::~Ipv6Target() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace vx::sandbox
