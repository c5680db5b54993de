/*
 * Checks name resolution and IPv6 blocking with Qt sockets. `check` starts both halves at once and
 * merges them into one result. Each half keeps its sockets, flags and a completion gate in a
 * shared state object: socket signals write the flags and complete the gate, while the coroutine
 * waits on the gate with a time limit and then reads the flags. The signal handlers are cut off
 * before the sockets are closed, so none runs during teardown.
 */
#include "app/connection/probes/windows_path_checks.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>

#include "app/connection/probes/secure_random.h"
#include "app/foundation/async/completion_gate.h"

namespace vx {
namespace {

// One names check: a socket per resolver, each judging only what arrives on it.
struct NamesCheck {
    struct Target {
        QHostAddress address;
        quint16 port = 0;
        std::unique_ptr<QUdpSocket> socket;
    };
    std::uint16_t id = 0;
    QByteArray question;
    Target targets[2];  // primary (inside the tunnel), fallback (the public resolver)
    int decidedBy = -1;
    bool answeredWithoutAddress = false;
    bool socketFailed = false;
    CompletionGate decided;

    // Reads the socket until it is empty, also after a decision, and skips what does not match.
    // Only the first usable answer on either socket decides.
    void judge(int index) {
        Target& target = targets[index];
        while (target.socket->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = target.socket->receiveDatagram();
            const QByteArray data = datagram.data();
            // A DNS header is 12 bytes long; the reads below index into it and need that length.
            if (data.size() < 12 || decidedBy >= 0) continue;
            const auto byte = [&data](int at) { return static_cast<std::uint8_t>(data[at]); };
            const std::uint16_t answerId = static_cast<std::uint16_t>((byte(0) << 8) | byte(1));
            // Id, sender address and port must all match the question, so a stray datagram cannot
            // decide the check.
            if (answerId != id || datagram.senderAddress() != target.address ||
                datagram.senderPort() != static_cast<int>(target.port)) {
                continue;
            }
            // The low four bits of byte 3 are the response code, and bytes 6 and 7 hold the answer
            // count, high byte first. A count of 00 02 with code 0 decides; code 3 (no such name)
            // only sets `answeredWithoutAddress`, and the other resolver may still win.
            const int responseCode = byte(3) & 0x0f;
            const int answers = (byte(6) << 8) | byte(7);
            if (responseCode == 0 && answers > 0) {
                decidedBy = index;
                decided.complete();
            } else {
                answeredWithoutAddress = true;
            }
        }
    }

    // Asks both resolvers with the same id, so after a repeat a late answer to the first question
    // still counts.
    void ask() {
        for (Target& target : targets) {
            if (target.socket->writeDatagram(question, target.address, target.port) != question.size()) {
                socketFailed = true;
            }
        }
    }
};

struct Ipv6Check {
    QTcpSocket socket;
    bool connected = false;
    CompletionGate ended;
};

}  // namespace

WindowsPathChecks::WindowsPathChecks(std::shared_ptr<Clock> clock, ProbeEndpoints endpoints)
    : _clock(std::move(clock)), _endpoints(std::move(endpoints)) {
    _endpoints.checked();
}

QCoro::Task<PathCheckResult> WindowsPathChecks::check(Duration budget) {
    const std::shared_ptr<Clock> clock = _clock;
    QCoro::Task<PathCheckResult> names = namesAnswer(budget);
    // With a budget of 2.8 s the IPv6 half gets 1.5 s, with 1 s it gets 1 s. It runs alongside the
    // names half, so its time is not added on top.
    QCoro::Task<std::optional<std::string>> ipv6 = ipv6Refused(std::min<Duration>(kIpv6Limit, budget));
    PathCheckResult result = co_await std::move(names);
    const std::optional<std::string> ipv6Failure = co_await std::move(ipv6);
    // A names failure takes precedence; the IPv6 failure is reported only when names were fine.
    if (!result.failure) result.failure = ipv6Failure;
    co_return result;
}

QCoro::Task<PathCheckResult> WindowsPathChecks::namesAnswer(Duration budget) {
    const std::shared_ptr<Clock> clock = _clock;
    auto check = std::make_shared<NamesCheck>();
    check->id = secureMessageId();
    const std::vector<std::uint8_t> bytes = dnsQuery(check->id, _endpoints.namesHost);
    check->question = QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    const ProbeTarget* targets[2] = {&_endpoints.tunnelResolver, &_endpoints.fallbackResolver};
    // The handlers live in sockets that the check itself owns. Capturing the shared pointer there
    // would form a cycle and the check would never be freed, so they hold a plain pointer.
    NamesCheck* raw = check.get();
    for (int i = 0; i < 2; ++i) {
        NamesCheck::Target& target = check->targets[i];
        target.address = QHostAddress(QString::fromStdString(targets[i]->host));
        target.port = targets[i]->port;
        target.socket = std::make_unique<QUdpSocket>();
        // Port 0 lets the system choose a free local port for each socket.
        if (!target.socket->bind(QHostAddress::AnyIPv4, 0)) check->socketFailed = true;
        QObject::connect(target.socket.get(), &QUdpSocket::readyRead, [raw, i] { raw->judge(i); });
    }
    PathCheckResult result;
    if (!check->socketFailed) {
        check->ask();
    }
    if (!check->socketFailed) {
        // UDP can lose a datagram, so the question is repeated at half time: a budget of 2.8 s
        // gives two waits of 1.4 s. An answer in the first half skips the repeat.
        const Duration half = std::chrono::microseconds(std::chrono::duration_cast<std::chrono::microseconds>(budget).count() / 2);
        if (!co_await check->decided.waitFor(*clock, half) && !check->socketFailed) {
            check->ask();
            co_await check->decided.waitFor(*clock, budget - half);
        }
    }
    // A decision is looked at before the failure flags, so a good answer wins even if a send
    // failed or the other resolver answered without an address. A fallback that came first is a
    // note, not a failure.
    if (check->decidedBy == 0) {
        result.failure = std::nullopt;
    } else if (check->decidedBy == 1) {
        result.note = "fallback_answered_first";
    } else if (check->socketFailed) {
        result.failure = "dns_timeout";
    } else {
        result.failure = check->answeredWithoutAddress ? "dns_no_answer" : "dns_timeout";
    }
    for (NamesCheck::Target& target : check->targets) {
        target.socket->disconnect();
        target.socket->close();
    }
    co_return result;
}

QCoro::Task<std::optional<std::string>> WindowsPathChecks::ipv6Refused(Duration limit) {
    const std::shared_ptr<Clock> clock = _clock;
    auto check = std::make_shared<Ipv6Check>();
    Ipv6Check* raw = check.get();
    QObject::connect(&check->socket, &QTcpSocket::connected, [raw] {
        raw->connected = true;
        raw->ended.complete();
    });
    // An error is the wanted outcome here: it ends the wait and leaves `connected` false.
    QObject::connect(&check->socket, &QTcpSocket::errorOccurred, [raw](QAbstractSocket::SocketError) {
        if (!raw->ended.completed()) raw->ended.complete();
    });
    check->socket.connectToHost(QHostAddress(QString::fromStdString(_endpoints.ipv6Target.host)),
                                _endpoints.ipv6Target.port);
    // The error signal can fire inside `connectToHost`, in which case there is nothing left to
    // wait for.
    if (!check->ended.completed()) {
        co_await check->ended.waitFor(*clock, limit);
    }
    // Silence until the limit counts as refused just like an error; only an established connection
    // gives "ipv6_accepted".
    const bool accepted = check->connected;
    check->socket.disconnect();
    check->socket.abort();
    co_return accepted ? std::optional<std::string>("ipv6_accepted") : std::nullopt;
}

std::vector<std::uint8_t> dnsQuery(std::uint16_t id, const std::string& host) {
    // The header: the id with its high byte first, flags 0x0100 (recursion desired), one question
    // and no other records.
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xff),
                                       0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    std::size_t start = 0;
    while (start <= host.size()) {
        const std::size_t dot = host.find('.', start);
        const std::size_t end = dot == std::string::npos ? host.size() : dot;
        // Empty labels, as left by a trailing dot, are skipped, because a zero length would end
        // the name early. "a.bc" becomes 1 'a' 2 'b' 'c'.
        if (end > start) {
            bytes.push_back(static_cast<std::uint8_t>(end - start));
            bytes.insert(bytes.end(), host.begin() + static_cast<std::ptrdiff_t>(start),
                         host.begin() + static_cast<std::ptrdiff_t>(end));
        }
        start = end + 1;
    }
    // The zero byte ends the name; then come type 1 (A) and class 1 (IN), two bytes each.
    bytes.insert(bytes.end(), {0, 0, 1, 0, 1});
    return bytes;
}

}  // namespace vx
