/*
 * Decides whether a URL belongs to the backend and whether its path needs the session. An address
 * is first compared with the two configured origins, and then its encoded path with a fixed list
 * of prefixes, so a foreign host is turned away before its path is looked at.
 */
#include "app/backend/api_endpoints.h"

#include <array>
#include <string_view>

#include "veltrix/endpoints.h"

namespace vx {
namespace {

constexpr std::array<std::string_view, 17> kSessionPathPrefixes = {
    "/api/fullvpn/config/",
    "/api/fullvpn/locations",
    "/api/fullvpn/location-config",
    "/api/fullvpn/usage/",
    "/api/fullvpn/gift/",
    "/api/entitlement/",
    "/api/subscription/entitlement/",
    "/api/subscription/summary/",
    "/api/billing/user/",
    "/api/vpn/smart/sub/",
    "/api/vpn/smart/singbox-sub/",
    "/api/vpn/smart/wg-config/",
    "/api/vpn/smart/panel-link/",
    "/api/vpn/gaming/sub/",
    "/api/vpn/profile/",
    "/api/stealth/fingerprint/",
    "/api/client/features",
};

bool sameHttpsOrigin(const QUrl& own, const QUrl& address) {
    if (own.scheme() != QLatin1String("https") || address.scheme() != QLatin1String("https")) return false;
    // An own host left empty matches nothing, not even an address that has no host either.
    if (own.host().isEmpty() || own.host().compare(address.host(), Qt::CaseInsensitive) != 0) return false;
    // A URL that names no port equals one that names 443, while one on 8443 is another origin.
    return own.port(443) == address.port(443);
}

}  // namespace

ApiEndpoints ApiEndpoints::defaults() {
    return ApiEndpoints{QUrl(QStringLiteral(VX_API_MAIN_ADDRESS)), QUrl(QStringLiteral(VX_API_DIRECT_ORIGIN))};
}

bool isOwnApiHost(const ApiEndpoints& endpoints, const QUrl& address) {
    return sameHttpsOrigin(endpoints.mainAddress, address) || isDirectApiOrigin(endpoints, address);
}

bool isDirectApiOrigin(const ApiEndpoints& endpoints, const QUrl& address) {
    return sameHttpsOrigin(endpoints.directOrigin, address);
}

bool requiresSession(const ApiEndpoints& endpoints, const QUrl& address) {
    if (!isOwnApiHost(endpoints, address)) return false;
    const std::string path = address.path(QUrl::FullyEncoded).toStdString();
    // The match is at the start of the path, so "/api/fullvpn/locations" also covers longer paths
    // that begin with it.
    for (std::string_view prefix : kSessionPathPrefixes)
        if (path.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace vx
