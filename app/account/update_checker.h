#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/account/update_status.h"
#include "app/backend/api_client.h"
#include "app/foundation/async/cancellation.h"
#include "app/foundation/json/json_types.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/version/app_version.h"
#include "app/providers/provider_container.h"

namespace vx {

// Asks the backend which client version is current and which is the oldest allowed, at start and
// every 6 hours, and publishes the verdict in updateStatusProvider. UI thread only.
class UpdateChecker : public std::enable_shared_from_this<UpdateChecker> {
public:
    static constexpr std::chrono::hours kPollInterval{6};

    using Publish = std::function<void(UpdateStatus)>;
    // One version record (ApiClient::fetchClientVersion); the token is cancelled by dispose.
    using Fetch = std::function<QCoro::Task<Json>(CancellationToken)>;

    // `publish` receives every new verdict (updateStatusProvider's setter in the application);
    // `current` is the version the verdicts take as this program's own.
    UpdateChecker(std::shared_ptr<ApiClient> api, std::shared_ptr<Clock> clock, Publish publish,
                  std::string current = std::string(kAppVersion));
    UpdateChecker(Fetch fetch, std::shared_ptr<Clock> clock, Publish publish,
                  std::string current = std::string(kAppVersion));
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Completes after the first poll; then polls periodically until dispose. A second start
    // replaces the timer after a fresh first poll. Never fails.
    QCoro::Task<> start();
    // Stops the polls and cancels the requests in flight.
    void dispose();

    // The verdict for one version record, for the application version `current`; none when the
    // record names neither a latest nor a minimum version.
    static std::optional<UpdateStatus> statusFor(const Json& record, std::string_view current = kAppVersion);

private:
    QCoro::Task<> _pollOnce();
    static QCoro::Task<> _poll(std::weak_ptr<UpdateChecker> self, Fetch fetch, CancellationToken token,
                               std::uint64_t poll);

    Publish _publish;
    Fetch _fetch;
    std::string _current;
    std::shared_ptr<Clock> _clock;
    TimerHandle _timer;
    CancellationSource _requests;
    std::uint64_t _runs = 0;
    std::uint64_t _pollsStarted = 0;
    std::uint64_t _newestApplied = 0;
};

// The version the process's checks take as its own: kAppVersion. Only the sandbox run names
// another, a plain one, so that its update screens can be seen.
extern const Provider<std::string> updateCheckVersionProvider;

// The one checker of the process; disposed with its container.
extern const Provider<std::shared_ptr<UpdateChecker>> updateCheckerProvider;

}  // namespace vx
