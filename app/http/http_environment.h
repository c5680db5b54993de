#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QSslConfiguration>

#include "app/foundation/async/listener_list.h"
#include "app/foundation/async/subscription.h"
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
    // Only while not shut down.
    QNetworkAccessManager& network() const { return *_network; }
    // Made at the first request: Qt loads its TLS backend for it, which need not hold the first frame.
    const QSslConfiguration& tls() const;

    // Cancels every transfer in flight and lets each one end (its coroutine resumes and fails as
    // cancelled), then releases the network manager and its thread, so none outlives the
    // application object whoever still holds this environment. Later transfers fail at once as
    // cancelled. Idempotent.
    void shutdown();
    bool isShutDown() const { return !_network; }

    // A transfer in flight: `abort` runs at shutdown; the transfer counts as in flight until the
    // subscription ends.
    [[nodiscard]] Subscription enterTransfer(std::function<void()> abort);
    std::size_t transfersInFlight() const { return _inFlight.size(); }

private:
    std::shared_ptr<Clock> _clock;
    std::unique_ptr<QNetworkAccessManager> _network;
    QList<QSslCertificate> _extraRoots;
    mutable std::optional<QSslConfiguration> _tls;
    ListenerList<> _inFlight;
};

}  // namespace vx
