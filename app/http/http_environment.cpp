#include "app/http/http_environment.h"

#include <QCoreApplication>

#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"

namespace vx {

HttpEnvironment::HttpEnvironment(std::shared_ptr<Clock> clock, QList<QSslCertificate> extraRoots)
    : _clock(std::move(clock)), _network(std::make_unique<QNetworkAccessManager>()), _extraRoots(std::move(extraRoots)) {
    // Redirects are ours to follow: see HttpClient.
    _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

const QSslConfiguration& HttpEnvironment::tls() const {
    if (!_tls) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!_extraRoots.isEmpty()) tls.addCaCertificates(_extraRoots);
        _tls = std::move(tls);
    }
    return *_tls;
}

HttpEnvironment::~HttpEnvironment() = default;

Subscription HttpEnvironment::enterTransfer(std::function<void()> abort) { return _inFlight.add(std::move(abort)); }

void HttpEnvironment::shutdown() {
    if (!_network) return;
    _inFlight.notify();
    // An aborted reply resumes its coroutine through a queued call: a few rounds let every
    // transfer end, and whatever its caller does next on the way out (a later request fails at
    // once, see below).
    constexpr int kRounds = 64;
    for (int round = 0; round < kRounds && !_inFlight.empty(); ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    if (!_inFlight.empty()) {
        // Their replies go with the manager; the transfers still hold guarded pointers only.
        logLine(log_tags::kHttpV1,
                std::to_string(_inFlight.size()) + " transfer(s) had not ended when the network was shut down");
    }
    _network.reset();
}

}  // namespace vx
