/*
 * Describes an account's entitlement record and the client that fetches it. Both structs start out
 * as a denial with nothing known, and fromJson overwrites what the backend sent, so an absent
 * field keeps the cautious value. The client shares its bearer with the HTTP client it builds, and
 * uses it again to wait for the session before a retry.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/backend/session_transport.h"
#include "app/foundation/json/json_types.h"
#include "app/http/http_client.h"
#include "app/settings/session_bearer.h"

namespace vx {

// The values index the wire names in entitlement.cpp, so the order here and there has to stay the
// same; this holds for the next enum too.
enum class EntitlementWireTier { none, trial, gameAccelerator, fullVpn };
enum class FairUseOnLimit { throttle, block, none };

struct FairUseBlock {
    std::optional<std::string> period;
    std::optional<std::string> periodStart;
    std::optional<std::string> periodEnd;
    std::int64_t bytesUp = 0;
    std::int64_t bytesDown = 0;
    // None means the backend gave no limit, which is not the same as 0.
    std::optional<std::int64_t> dailyLimitBytes;
    std::optional<std::int64_t> remainingBytes;
    std::optional<std::int64_t> throttleKbps;
    FairUseOnLimit onLimit = FairUseOnLimit::none;

    static FairUseBlock fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const FairUseBlock&) const = default;
};

struct EntitlementResponse {
    std::string chatId;
    EntitlementWireTier tier = EntitlementWireTier::none;
    bool active = false;
    std::optional<std::string> issuedAt;
    std::optional<std::string> expiresAt;
    std::optional<FairUseBlock> fairUse;
    std::optional<std::string> revocationReason;

    static EntitlementResponse defaultDeny(std::string chatId);
    static EntitlementResponse fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const EntitlementResponse&) const = default;
};

// Empty, not JSON, or not an object: the default deny for `chatId`.
EntitlementResponse parseEntitlementBody(std::string_view body, std::string_view chatId);

// The account's entitlement record; every failure is the default deny. UI thread only.
class EntitlementApi {
public:
    EntitlementApi(SessionTransport transport, std::shared_ptr<SessionBearer> bearer, std::shared_ptr<Clock> clock);

    QCoro::Task<EntitlementResponse> fetch(std::string chatId);

private:
    QCoro::Task<EntitlementResponse> _fetchOnce(std::string chatId, bool allowRetry);

    // Declared ahead of _bearer on purpose: members are initialized in this order, and the client
    // needs the bearer before it is moved.
    std::shared_ptr<HttpClient> _client;
    std::shared_ptr<SessionBearer> _bearer;
    std::shared_ptr<Clock> _clock;
};

}  // namespace vx
