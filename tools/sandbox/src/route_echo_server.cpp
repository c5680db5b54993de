/*
 * Runs a small HTTP server on a loopback address that answers GET / with the caller's nonce and
 * the source address it saw, or with a deliberately wrong variant of that. A script, replaceable
 * at any time from another thread, picks the variant, the delay and the status for later requests.
 * The constructor returns only once the listening thread is running, and the destructor stops and
 * joins it.
 */
#include "sandbox/route_echo_server.h"

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vx::sandbox {

struct RouteEchoServer::State {
    httplib::Server server;
    std::thread thread;
    std::string host;
    int port = 0;
    std::mutex mutex;
    EchoScript script;
    std::atomic<int> requests{0};
};

RouteEchoServer::RouteEchoServer(const std::string& host, int port) : state_(std::make_unique<State>()) {
    if (host.rfind("127.", 0) != 0 && host != "::1") {
        throw std::runtime_error("route-echo servers listen on loopback only, not " + host);
    }
    // The handler and the thread capture the heap-allocated State rather than this, so the pointer
    // does not depend on where the RouteEchoServer object itself lives.
    State* state = state_.get();
    state->host = host;
    state->server.set_keep_alive_max_count(1);
    state->server.Get("/", [state](const httplib::Request& req, httplib::Response& res) {
        ++state->requests;
        EchoScript script;
        {
            // The script is copied under the lock and the delay runs outside it, so a slow answer
            // blocks neither script() nor other requests.
            std::lock_guard lock(state->mutex);
            script = state->script;
        }
        if (script.delay.count() > 0) std::this_thread::sleep_for(script.delay);
        const std::string nonce = req.has_param("n") ? req.get_param_value("n") : "";
        switch (script.kind) {
            case EchoScript::Kind::rightSource:
                res.set_content("nonce=" + nonce + " src=" + req.remote_addr + "\n", "text/plain");
                break;
            case EchoScript::Kind::wrongSource:
                res.set_content("nonce=" + nonce + " src=10.20.30.40\n", "text/plain");
                break;
            case EchoScript::Kind::noSource: res.set_content("nonce=" + nonce + "\n", "text/plain"); break;
            case EchoScript::Kind::staleNonce:
                res.set_content("nonce=0123456789abcdef01234567 src=" + req.remote_addr + "\n", "text/plain");
                break;
            case EchoScript::Kind::close:
                // Headers, then the connection ends before any body: the client sees a broken answer.
                res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink&) { return false; });
                break;
            case EchoScript::Kind::status:
                res.status = script.status;
                res.set_content("nonce=" + nonce + " src=" + req.remote_addr + "\n", "text/plain");
                break;
        }
    });
    // Port 0 lets the system choose a free port; both ways of binding end in a value of zero or
    // less on failure.
    state->port = port == 0 ? state->server.bind_to_any_port(host) : (state->server.bind_to_port(host, port) ? port : -1);
    if (state->port <= 0)
        throw std::runtime_error("route-echo server cannot listen on " + host + ":" + std::to_string(port));
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    while (!state->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RouteEchoServer::~RouteEchoServer() {
    // The thread uses State, so it must have ended before the members are destroyed.
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

int RouteEchoServer::port() const { return state_->port; }
std::string RouteEchoServer::url() const { return "http://" + state_->host + ":" + std::to_string(state_->port) + "/"; }

void RouteEchoServer::script(EchoScript script) {
    std::lock_guard lock(state_->mutex);
    state_->script = script;
}

int RouteEchoServer::requestCount() const { return state_->requests; }

} // namespace vx::sandbox
