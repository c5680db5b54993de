#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace vx::sandbox {

struct DnsScript {
    enum class Kind { answer, noAnswer, wrongId, shortReply, otherPort, dropFirst, silence };
    Kind kind = Kind::answer;
    std::chrono::milliseconds delay{0};
};

// A DNS responder on a UDP loopback port: answers every A question with 127.0.0.1, or as scripted.
class DnsResponder {
public:
    explicit DnsResponder(const std::string& host, int port = 0);
    ~DnsResponder();
    DnsResponder(const DnsResponder&) = delete;
    DnsResponder& operator=(const DnsResponder&) = delete;

    int port() const;
    const std::string& host() const;
    void script(DnsScript script);
    int queryCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A TCP listener on "::1" that accepts (the IPv6 check must find it refused), or a port on which
// nothing listens.
class Ipv6Target {
public:
    explicit Ipv6Target(bool accepting);
    ~Ipv6Target();
    Ipv6Target(const Ipv6Target&) = delete;
    Ipv6Target& operator=(const Ipv6Target&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace vx::sandbox
