#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace vx::sandbox {

// How a route-echo server answers.
struct EchoScript {
    enum class Kind { rightSource, wrongSource, noSource, staleNonce, close, status };
    Kind kind = Kind::rightSource;
    std::chrono::milliseconds delay{0};
    int status = 200;  // for Kind::status
};

// A route-echo server: plain HTTP, GET "/" with "n" answers "nonce=<n> src=<the source it saw>".
// On loopback it sees 127.0.0.1. Scriptable while it runs.
class RouteEchoServer {
public:
    explicit RouteEchoServer(const std::string& host, int port = 0);
    ~RouteEchoServer();
    RouteEchoServer(const RouteEchoServer&) = delete;
    RouteEchoServer& operator=(const RouteEchoServer&) = delete;

    int port() const;
    std::string url() const;  // "http://host:port/"
    void script(EchoScript script);
    int requestCount() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vx::sandbox
