#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/tunnel_config/subscription/subscription_config.h"
#include "app/backend/config_download_api.h"
#include "app/http/http_client.h"
#include "app/backend/redeem_exception.h"
#include "app/settings/session_bearer.h"
#include "app/backend/session_transport.h"
#include "app/foundation/json/json.h"

namespace vx {

struct LocationsAnswer {
    Json body;      // the answer's JSON object; empty when the answer is none
    int status = 0; // 0 when no status arrived
};

// The main backend client: one HTTP client on the API's main address and one on its direct
// origin, both over the same session.
class ApiClient {
public:
    ApiClient(SessionTransport transport, std::shared_ptr<SessionBearer> bearer = SessionBearer::instance(),
              ConfigDownloaderFactory downloaderFactory = {});

    const std::shared_ptr<HttpClient>& mainClient() const { return _main; }
    const std::shared_ptr<HttpClient>& directClient() const { return _direct; }
    const std::shared_ptr<SessionBearer>& bearer() const { return _bearer; }

    void setSession(std::optional<std::string> token);

    // Fails with RedeemException only ("network" when no answer arrived).
    QCoro::Task<RedeemedSession> redeemLoginCode(std::string code, std::string deviceId);
    // Never fail: a failure is logged; a revoke that failed answers false.
    QCoro::Task<> logout();
    QCoro::Task<bool> revokeSessionConfirmed();
    QCoro::Task<bool> revokeSessionToken(std::string token);

    // Fail with ApiException only; a failure of no known kind is logged and fails with the cause
    // "unexpected".
    QCoro::Task<> verifyAccountIdentity(std::string accountId);
    // The answer's JSON object ({} for an empty answer or one that is no object); an answer that
    // is no JSON, or nests deeper than any real one, fails with the cause "unexpectedFormat".
    QCoro::Task<Json> fetchClientVersion(CancellationToken token = {});
    // Every status answers; a request that gets no answer fails with the HTTP client's
    // HttpException, any other failure with ApiException.
    QCoro::Task<LocationsAnswer> fetchFullVpnLocations();
    QCoro::Task<SubscriptionConfig> fetchSubscription(std::string accountId, std::string mode);
    QCoro::Task<std::string> fetchWireGuardConfig(std::string accountId, std::string mode);

private:
    std::shared_ptr<ConfigDownloadApi> _downloader();
    QCoro::Task<> _verifyAccountIdentity(std::string accountId);
    QCoro::Task<Json> _fetchClientVersion(CancellationToken token);
    QCoro::Task<SubscriptionConfig> _fetchSubscription(std::string accountId, std::string mode);

    SessionTransport _transport;
    std::shared_ptr<SessionBearer> _bearer;
    std::shared_ptr<HttpClient> _main;
    std::shared_ptr<HttpClient> _direct;
    ConfigDownloaderFactory _downloaderFactory;
    std::shared_ptr<ConfigDownloadApi> _configDownloader;
};

}  // namespace vx
