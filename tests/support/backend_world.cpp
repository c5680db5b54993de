/*
 * Provides loopback servers and sockets for tests of the network code. The three servers of a
 * world and the client's environment draw on the same generated certificates, which is why the
 * client accepts them. The world's destructor turns each unexpected or missing request into a test
 * failure. The two socket classes offer a port that refuses and one that connects but stays
 * silent.
 */
#include "tests/support/backend_world.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <QSslCertificate>
#include <gtest/gtest.h>

namespace vx::test {

namespace {

int bindLoopback(int socketFd) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads back which one it was, and
    // the caller gets it in host byte order.
    address.sin_port = 0;
    if (bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    socklen_t length = sizeof address;
    getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void expectOnlyExpected(const sandbox::SandboxServer& server, const char* name) {
    // ADD_FAILURE does not return from the function, so one run reports every stray and every
    // missing request.
    for (const auto& request : server.unexpectedRequests())
        ADD_FAILURE() << name << " got an unexpected request: " << request.method << " " << request.path;
    for (const auto& missing : server.unmetExpectations())
        ADD_FAILURE() << name << " never got the expected request " << missing;
}

}  // namespace

const sandbox::TestCertificates& testCertificates() {
    static const sandbox::TestCertificates certificates = sandbox::TestCertificates::generate();
    return certificates;
}

std::shared_ptr<HttpEnvironment> testHttpEnvironment(std::shared_ptr<Clock> clock) {
    const QByteArray pem = QByteArray::fromStdString(testCertificates().caCertificatePem());
    return std::make_shared<HttpEnvironment>(std::move(clock), QSslCertificate::fromData(pem, QSsl::Pem));
}

BackendWorld::BackendWorld(std::shared_ptr<Clock> worldClock)
    : main(testCertificates()), direct(testCertificates()),
      foreign(testCertificates(), sandbox::SandboxServer::Options{"127.0.0.2", 0}), clock(std::move(worldClock)) {
    // The endpoints are filled in here because the origins come from servers that must be
    // constructed first.
    transport.http = testHttpEnvironment(clock);
    transport.endpoints = ApiEndpoints{QUrl(QString::fromStdString(main.origin())),
                                       QUrl(QString::fromStdString(direct.origin()))};
}

BackendWorld::~BackendWorld() {
    // The servers are stopped before their request lists are judged.
    main.stop();
    direct.stop();
    foreign.stop();
    expectOnlyExpected(main, "the main address");
    expectOnlyExpected(direct, "the direct origin");
    expectOnlyExpected(foreign, "the foreign host");
}

QUrl BackendWorld::mainUrl(const std::string& path) const { return QUrl(QString::fromStdString(main.origin() + path)); }

std::string answerNestedTooDeep(std::string_view members) {
    constexpr std::size_t kLevels = 200000;
    // The comma after `members` has to come from the caller: `"a":1,` gives
    // {"a":1,"deep":[[...]]}, and empty members leave "deep" as the sole key.
    return "{" + std::string(members) + "\"deep\":" + std::string(kLevels, '[') + std::string(kLevels, ']') + "}";
}

ClosedLoopbackPort::ClosedLoopbackPort() {
    _socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    _port = bindLoopback(_socket);
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
    if (_socket >= 0) close(_socket);
}

SilentListener::SilentListener() {
    _socket = socket(AF_INET, SOCK_STREAM, 0);
    _port = bindLoopback(_socket);
    // The system completes TCP connections into the backlog by itself, so a client connects
    // although nothing here calls accept.
    listen(_socket, 16);
}

// A pending connection makes a listening socket readable. As it is never accepted, asking again
// still says yes; a limit of 0 looks once without blocking.
bool SilentListener::waitForConnection(int limitMs) const {
    pollfd watched{_socket, POLLIN, 0};
    return poll(&watched, 1, limitMs) == 1;
}

bool SilentListener::awaitClient() const {
    if (!pumpUntil([this] { return waitForConnection(0); })) return false;
    // The client hears of its new connection through the network thread's queue: let that drain.
    pumpUntil([] { return false; }, 200);
    return true;
}

SilentListener::~SilentListener() {
    if (_socket >= 0) close(_socket);
}

}  // namespace vx::test
