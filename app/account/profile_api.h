#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/account/profile_records.h"
#include "app/account/subscription_status.h"
#include "app/backend/session_transport.h"
#include "app/foundation/time/iso_time.h"
#include "app/http/http_client.h"
#include "app/providers/provider_container.h"

namespace vx {

// The cabinet's secondary data: notification settings, devices, subscription history. The token
// is passed by the caller and sent only to the API's own address. No call ever fails: a blank
// token or a 404 gives the empty answer, every other failure the failure answer.
class ProfileSecondaryApi {
public:
    explicit ProfileSecondaryApi(SessionTransport transport);

    QCoro::Task<std::optional<NotificationPrefs>> getNotificationPrefs(std::optional<std::string> token);
    QCoro::Task<bool> setNotificationPrefs(std::optional<std::string> token, NotificationPrefs prefs);
    QCoro::Task<DevicesResult> devices(std::optional<std::string> token);
    QCoro::Task<SubscriptionHistoryResult> history(std::optional<std::string> token);

private:
    std::shared_ptr<HttpClient> _client;
};

// The partner programme's status and events, under the same rules.
class ReferralApi {
public:
    explicit ReferralApi(SessionTransport transport);

    QCoro::Task<ReferralStatus> status(std::optional<std::string> token);
    QCoro::Task<ReferralHistory> history(std::optional<std::string> token);

private:
    std::shared_ptr<HttpClient> _client;
};

// The support sheet's context lines: subscription, activity, expiry (dated with the zone's offset
// at the expiry), version, platform, mode.
std::vector<std::string> buildSupportContextLines(const std::string& modeLabel, const SubscriptionStatus* status,
                                                  const ZoneOffset& zone);

extern const Provider<std::shared_ptr<ProfileSecondaryApi>> profileSecondaryApiProvider;
extern const Provider<std::shared_ptr<ReferralApi>> referralApiProvider;
extern const AsyncProvider<ReferralStatus> referralStatusProvider;
extern const AsyncProvider<ReferralHistory> referralHistoryProvider;

}  // namespace vx
