#include "app/http/http_environment.h"

namespace vx {

HttpEnvironment::HttpEnvironment(std::shared_ptr<Clock> clock, QList<QSslCertificate> extraRoots)
    : _clock(std::move(clock)), _network(std::make_unique<QNetworkAccessManager>()),
      _tls(QSslConfiguration::defaultConfiguration()) {
    _tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraRoots.isEmpty()) _tls.addCaCertificates(extraRoots);
    // Redirects are ours to follow: see HttpClient.
    _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpEnvironment::~HttpEnvironment() = default;

}  // namespace vx
