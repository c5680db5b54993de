#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/backend/full_vpn_fetch_result.h"
#include "app/backend/session_transport.h"
#include "app/foundation/async/cancellation.h"
#include "app/foundation/async/subscription.h"
#include "app/foundation/time/clock.h"
#include "app/settings/session_bearer.h"

namespace vx {

class HttpClient;
struct HttpResponse;

// The client of the two endpoints that issue Full VPN configurations. Fetches never fail: every
// outcome is one status word. Identical requests in flight share one answer; a 429 blocks the
// account (per location) for a back-off; a session change or an account change cancels what is
// in flight (it answers "superseded") and forgets the back-offs. UI thread only.
class FullVpnConfigApi : public std::enable_shared_from_this<FullVpnConfigApi> {
public:
    using Duration = Clock::Duration;
    using TimePoint = std::chrono::steady_clock::time_point;

    // The longest the backend may keep a rate key blocked, whatever its Retry-After says.
    static constexpr Duration kLongestRetryAfter = std::chrono::minutes(10);
    static constexpr Duration kJoinWindow = std::chrono::seconds(30);

    static std::shared_ptr<FullVpnConfigApi> create(SessionTransport transport, std::shared_ptr<SessionBearer> bearer,
                                                    std::function<double()> jitter = {});

    QCoro::Task<FullVpnFetchResult> fetchConfig(std::string accountId, std::optional<std::string> routingProfile);
    QCoro::Task<FullVpnFetchResult> fetchLocationConfig(std::string accountId, std::string locationId,
                                                        std::optional<std::string> routingProfile);
    void cancelPending(bool clearRateLimits = false);
    void dispose();

    // When a rate key may be asked again, for an answer's "retry-after" header (none: no usable
    // header). Saturates and clamps to kLongestRetryAfter.
    static std::optional<TimePoint> retryAfter(const std::optional<std::string>& header, TimePoint now,
                                               std::chrono::system_clock::time_point utcNow);
    static bool isSafeAccountId(const std::string& id);
    static bool isLocationId(const std::string& id);

    FullVpnConfigApi(SessionTransport transport, std::shared_ptr<SessionBearer> bearer, std::function<double()> jitter);

private:
    struct Pending;

    QCoro::Task<FullVpnFetchResult> _fetch(std::string accountId, std::optional<std::string> locationId,
                                           std::optional<std::string> routingProfile);
    QCoro::Task<> _run(std::shared_ptr<Pending> pending, std::string accountId,
                       std::optional<std::string> locationId, std::optional<std::string> routingProfile,
                       std::string rateKey, std::string requestKey, std::int64_t generation);
    QCoro::Task<FullVpnFetchResult> _fetchConfigOnce(std::string accountId, std::optional<std::string> routingProfile,
                                                     CancellationToken token);
    QCoro::Task<FullVpnFetchResult> _fetchLocationOnce(std::string locationId,
                                                       std::optional<std::string> routingProfile,
                                                       CancellationToken token);
    FullVpnFetchResult _rateLimited(const HttpResponse& response) const;

    SessionTransport _transport;
    std::shared_ptr<SessionBearer> _bearer;
    std::shared_ptr<HttpClient> _client;
    std::function<double()> _jitter;
    Subscription _sessionSub;
    std::map<std::string, std::shared_ptr<Pending>> _inFlight;
    std::map<std::string, CancellationSource> _cancelTokens;
    std::map<std::string, TimePoint> _rateLimitedUntil;
    std::map<std::string, int> _rateLimitHits;
    std::optional<std::string> _lastCode;
    std::int64_t _generation = 0;
    bool _disposed = false;
};

}  // namespace vx
