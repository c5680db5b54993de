#pragma once

#include <memory>

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "app/foundation/time/clock.h"

namespace vx {

// What every HTTP client of the process shares: the network access manager, the clock its
// time-outs run on, and the TLS settings. Peer verification is always on; extra roots (a test CA)
// are trusted besides the system's. Create and use on the UI thread.
class HttpEnvironment {
public:
    explicit HttpEnvironment(std::shared_ptr<Clock> clock, QList<QSslCertificate> extraRoots = {});
    ~HttpEnvironment();
    HttpEnvironment(const HttpEnvironment&) = delete;
    HttpEnvironment& operator=(const HttpEnvironment&) = delete;

    Clock& clock() const { return *_clock; }
    const std::shared_ptr<Clock>& sharedClock() const { return _clock; }
    QNetworkAccessManager& network() const { return *_network; }
    const QSslConfiguration& tls() const { return _tls; }

private:
    std::shared_ptr<Clock> _clock;
    std::unique_ptr<QNetworkAccessManager> _network;
    QSslConfiguration _tls;
};

}  // namespace vx
