/*
 * Runs an HTTP or HTTPS server that tests can program, and records what clients send to it. Each
 * request that reaches the common handler is turned into a RecordedRequest, stored, and matched
 * first against one-time expectations, then against lasting routes; what matches neither gets a
 * 500 and is kept as unexpected. Server threads and test threads share one State, guarded by its
 * mutex, and a condition variable announces new requests and the release of held answers. Stopping
 * releases held answers before it joins the listening thread.
 */
#include "sandbox/sandbox_server.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vx::sandbox {
namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool matchesPattern(const std::string& pattern, const std::string& path) {
    if (!pattern.empty() && pattern.back() == '*')
        return path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == path;
}

struct Expectation {
    std::string method;
    std::string path;
    Answer answer;
};

struct Route {
    std::string method;
    std::string pattern;
    RouteHandler handler;
};

// The caller owns the returned certificate and must free it. The BIO only reads from the string's
// memory, so it can go before the result is checked.
X509* parseCertificate(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!cert) throw std::runtime_error("unreadable server certificate");
    return cert;
}

EVP_PKEY* parseKey(const std::string& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) throw std::runtime_error("unreadable server key");
    return key;
}

// A body with a known length written by a provider: either cut short or written in chunks.
void writeBrokenBody(httplib::Response& res, Answer answer) {
    // The filling loop below grows a chunk by whole patterns and would never end with an empty
    // one, so an empty body becomes a single space.
    const std::string pattern = answer.body.empty() ? std::string(1, ' ') : answer.body;
    // At least one of the two lengths must be set, which the request handler checks before
    // calling. If both are, the announced length wins and the body is cut short.
    const std::size_t length = answer.announcedLength ? *answer.announcedLength : *answer.repeatedLength;
    const bool cut = answer.announcedLength.has_value();
    auto sent = answer.sentBytes;
    res.set_content_provider(length, answer.contentType,
                             [pattern, length, cut, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (cut) {
                                     // Closing the connection is the only way to stop short of the announced length.
                                     if (offset == 0) sink.write(pattern.data(), std::min(pattern.size(), length));
                                     return false;
                                 }
                                 std::string chunk;
                                 while (chunk.size() < 64 * 1024) chunk += pattern;
                                 // The last chunk is trimmed to what is left: with a one-byte
                                 // pattern and a length of 100000, the chunks are 65536 and then
                                 // 34464 bytes. Full chunks hold whole patterns, so the repetition
                                 // continues unbroken from one to the next.
                                 chunk.resize(std::min(chunk.size(), length - offset));
                                 if (!sink.write(chunk.data(), chunk.size())) return false;
                                 // Counts only chunks the sink accepted, so a test can see how far
                                 // a client read before it gave up. The cut-short path does not
                                 // count.
                                 if (sent) *sent += chunk.size();
                                 return true;
                             });
}

} // namespace

// Returns the first match in the container's order, or an empty string; hasHeader tells an absent
// header from an empty one.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return equalsIgnoringCase(entry.first, name); });
}

std::string RecordedRequest::queryValue(const std::string& name) const {
    auto it = query.find(name);
    return it == query.end() ? std::string() : it->second;
}

struct SandboxServer::State {
    std::string host;
    int port = 0;
    std::unique_ptr<httplib::Server> server;
    bool plain = false;
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Expectation> expectations;
    std::vector<Route> routes;
    std::vector<RecordedRequest> requests;
    std::vector<RecordedRequest> unexpected;
    // Never goes back to false, so an expectation with hold that is matched after a release is
    // answered at once.
    bool released = false;

    Answer answerFor(const RecordedRequest& request) {
        std::unique_lock lock(mutex);
        // Recorded before an answer is chosen, so waitForRequests also sees requests that are then
        // held or turn out to be unexpected.
        requests.push_back(request);
        changed.notify_all();
        // The oldest match wins and is used up. Two expectations for the same method and path
        // therefore answer the first and the second request in the order they were added.
        auto it = std::find_if(expectations.begin(), expectations.end(), [&](const Expectation& e) {
            return e.method == request.method && e.path == request.path;
        });
        if (it != expectations.end()) {
            Answer answer = std::move(it->answer);
            expectations.erase(it);
            if (answer.hold) {
                // Bounded: a forgotten hold must not keep the test process alive.
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
                return Answer{503, R"({"error":"released"})", "application/json", {}};
            }
            return answer;
        }
        // Routes are tried in the order they were added, so a specific path must be registered
        // before a wildcard that covers it.
        for (const Route& route : routes) {
            if (route.method == request.method && matchesPattern(route.pattern, request.path)) {
                // The handler is copied and runs without the lock. It may then call back into the
                // server, for example to add an expectation, without deadlock, and a route added
                // meanwhile cannot invalidate it. Handlers can run on several server threads at
                // once, so they must guard their own state.
                RouteHandler handler = route.handler;
                lock.unlock();
                return handler(request);
            }
        }
        unexpected.push_back(request);
        return Answer{500, R"({"error":"unexpected request"})", "application/json", {}};
    }
};

SandboxServer::SandboxServer(const TestCertificates& certificates)
    : SandboxServer(certificates, Options{}) {}

SandboxServer::SandboxServer(const TestCertificates& certificates, Options options)
    : state_(std::make_unique<State>()) {
    state_->host = options.host;
    state_->plain = options.plain;
    if (options.plain) {
        state_->server = std::make_unique<httplib::Server>();
    } else {
        X509* cert = parseCertificate(certificates.serverCertificatePem());
        EVP_PKEY* key = parseKey(certificates.serverKeyPem());
        state_->server = std::make_unique<httplib::SSLServer>(cert, key);
        // The TLS context keeps its own references to the certificate and the key, so the local
        // ones are dropped here.
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    if (!state_->server->is_valid()) throw std::runtime_error("TLS setup failed");

    // One request per connection: a stop never waits for an idle keep-alive connection.
    state_->server->set_keep_alive_max_count(1);
    State* state = state_.get();
    auto handler = [state](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest request;
        request.method = req.method;
        request.path = req.path;
        request.query.insert(req.params.begin(), req.params.end());
        request.headers.insert(req.headers.begin(), req.headers.end());
        request.body = req.body;
        request.localPort = req.local_port;
        Answer answer = state->answerFor(request);
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) res.set_header(name, value);
        if (answer.announcedLength || answer.repeatedLength) {
            writeBrokenBody(res, std::move(answer));
        } else if (!answer.body.empty() || answer.status != 204) {
            res.set_content(answer.body, answer.contentType.c_str());
        }
    };
    auto& server = *state_->server;
    // The patterns accept every path because the real matching happens in answerFor. A method not
    // registered here, such as OPTIONS, is neither recorded nor matched.
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);

    if (options.port == 0) {
        state_->port = server.bind_to_any_port(options.host);
    } else {
        state_->port = server.bind_to_port(options.host, options.port) ? options.port : -1;
    }
    if (state_->port <= 0)
        throw std::runtime_error("cannot listen on TCP " + options.host + ":" + std::to_string(options.port));
    state_->thread = std::thread([state] { state->server->listen_after_bind(); });
    // stop() before the listen loop runs would be ignored.
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SandboxServer::~SandboxServer() { stop(); }

int SandboxServer::port() const { return state_->port; }
const std::string& SandboxServer::host() const { return state_->host; }

std::string SandboxServer::origin() const {
    const bool v6 = state_->host.find(':') != std::string::npos;
    return std::string(state_->plain ? "http://" : "https://") + (v6 ? "[" + state_->host + "]" : state_->host) + ":" +
           std::to_string(state_->port);
}

void SandboxServer::expect(const std::string& method, const std::string& path, Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->expectations.push_back(Expectation{method, path, std::move(answer)});
}

void SandboxServer::route(const std::string& method, const std::string& pattern,
                          RouteHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->routes.push_back(Route{method, pattern, std::move(handler)});
}

std::vector<RecordedRequest> SandboxServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<RecordedRequest> SandboxServer::unexpectedRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->unexpected;
}

std::vector<std::string> SandboxServer::unmetExpectations() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const Expectation& e : state_->expectations) out.push_back(e.method + " " + e.path);
    return out;
}

// The count covers all requests since the server started, not those since this call. Returns false
// if the limit passes first.
bool SandboxServer::waitForRequests(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, limit, [&] { return state_->requests.size() >= count; });
}

void SandboxServer::release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
}

void SandboxServer::stop() {
    // A second call finds the thread already joined and does nothing, so a test may stop the
    // server before the destructor does.
    if (!state_ || !state_->thread.joinable()) return;
    // Must come first: a handler waiting on a held answer would otherwise delay the join until its
    // 30 seconds are over.
    release();
    state_->server->stop();
    state_->thread.join();
}

} // namespace vx::sandbox
