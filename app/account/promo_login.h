#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/backend/session_transport.h"

namespace vx {

struct PromoLoginResult {
    std::string accountId;
    std::optional<std::string> message;
    std::optional<std::string> sessionToken;
    bool operator==(const PromoLoginResult&) const = default;
};

// Redeems promo codes on a client of its own that never carries the session.
class PromoLogin {
public:
    // `appToken`: the X-App-Token header value (the build's setting by default).
    explicit PromoLogin(SessionTransport transport, std::string appToken = defaultAppToken());

    static std::string defaultAppToken();

    // A code of digits only (or none) comes back as the account id without a request; any failure
    // of the request also gives the code as the account id. Never fails.
    QCoro::Task<PromoLoginResult> resolve(std::string code, std::string deviceId) const;

    static PromoLoginResult resultFromBody(std::string_view code, const std::optional<std::string>& body);
    // The text without markup, trimmed; none when nothing is left.
    static std::optional<std::string> plain(const std::optional<std::string>& text);

private:
    SessionTransport _transport;
    std::string _appToken;
};

}  // namespace vx
