#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/test_certificates.h"

namespace vx::sandbox {

// One request as it reached the stand-in backend.
struct RecordedRequest {
    std::string method;
    std::string path;                              // without the query
    std::multimap<std::string, std::string> query; // decoded parameters
    std::multimap<std::string, std::string> headers; // names as sent
    std::string body;
    int localPort = 0;                             // the listener that took it

    // First value of a header, compared without regard to case; "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
    std::string queryValue(const std::string& name) const;
};

struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::multimap<std::string, std::string> headers;
    // Keeps the connection open without answering until the server stops (or `release()`),
    // for time-out tests.
    bool hold = false;
    // A broken transfer: the answer announces this many body bytes, sends `body` and closes.
    std::optional<std::size_t> announcedLength = std::nullopt;
    // A long body: `body` repeated up to this many bytes, written in chunks; `sentBytes`
    // (when set) counts what the server managed to write before the client stopped reading.
    std::optional<std::size_t> repeatedLength = std::nullopt;
    std::shared_ptr<std::atomic<std::size_t>> sentBytes = nullptr;
};

using RouteHandler = std::function<Answer(const RecordedRequest&)>;

// The backend API as an HTTPS server on an ephemeral loopback port, started in-process by a
// test. Every request is recorded; a request that no expectation or route covers is answered
// 500 and listed in `unexpectedRequests()`, which a test checks at its end.
class SandboxServer {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0; // 0: an ephemeral port
        bool plain = false; // plain HTTP instead of HTTPS
    };

    SandboxServer(const TestCertificates& certificates, Options options);
    explicit SandboxServer(const TestCertificates& certificates);
    ~SandboxServer();

    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;

    int port() const;
    const std::string& host() const;
    std::string origin() const; // "https://host:port" ("http://" when plain)

    // One-shot expectations, answered in the order they were added for the same method and path.
    void expect(const std::string& method, const std::string& path, Answer answer);
    // Standing routes; a pattern ending in "*" matches every path that starts with the rest.
    void route(const std::string& method, const std::string& pattern, RouteHandler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> unexpectedRequests() const;
    std::vector<std::string> unmetExpectations() const;
    // Blocks (bounded by `limit`) until at least `count` requests arrived.
    bool waitForRequests(size_t count, std::chrono::milliseconds limit) const;

    // Lets every held request go; they are answered 503.
    void release();
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vx::sandbox
