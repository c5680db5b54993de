#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <QCoreApplication>
#include <QUrl>

#include "app/backend/api_endpoints.h"
#include "app/http/http_environment.h"
#include "app/settings/session_bearer.h"
#include "app/backend/session_transport.h"
#include "app/foundation/time/clock.h"
#include "sandbox/sandbox_server.h"
#include "tests/support/eventually.h"
#include "sandbox/test_certificates.h"

namespace vx::test {

// One test CA for the whole program; the stand-in servers present certificates it signed.
const sandbox::TestCertificates& testCertificates();

// An HTTP environment that trusts the test CA besides the system's roots.
std::shared_ptr<HttpEnvironment> testHttpEnvironment(std::shared_ptr<Clock> clock);

// The backend as the client sees it in a test: the API's main address and its direct origin on
// two loopback ports, a foreign host on another loopback address, a private session holder.
// At the end every server must have seen exactly the requests the test expected.
class BackendWorld {
public:
    explicit BackendWorld(std::shared_ptr<Clock> clock);
    ~BackendWorld();

    sandbox::SandboxServer main;
    sandbox::SandboxServer direct;
    sandbox::SandboxServer foreign;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<SessionBearer> bearer = std::make_shared<SessionBearer>();
    SessionTransport transport;

    QUrl mainUrl(const std::string& path) const;
};

// Lets the real event loop run until `done` holds, at most `limitMs`: the network works in real
// time, also while a test's virtual clock stands still.
template <typename Condition>
bool pumpUntil(Condition done, int limitMs = 5000) {
    return eventually(done, std::chrono::milliseconds(limitMs),
                      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

// A loopback port nothing listens on, held bound while the object lives: a connection to it is
// refused at once, and no test program running beside this one can take the port meanwhile.
class ClosedLoopbackPort {
public:
    ClosedLoopbackPort();
    ~ClosedLoopbackPort();
    ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
    ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
    int port() const { return _port; }

private:
    int _socket = -1;
    int _port = 0;
};

// A JSON object answer: `members` (each with its comma, `"a":1,`) and one more nested far deeper
// than any real answer, so deep that a reader which recursed over it would overflow its stack.
std::string answerNestedTooDeep(std::string_view members = {});

// A TCP listener that takes connections into its backlog and never answers: a TLS handshake with
// it never finishes.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return _port; }
    // Whether a client's connection arrived within `limitMs` of real time.
    bool waitForConnection(int limitMs) const;
    // Runs the event loop until a client connected and the client has heard of it.
    bool awaitClient() const;

private:
    int _socket = -1;
    int _port = 0;
};

}  // namespace vx::test
