#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/foundation/json/json_types.h"

namespace vx {

// The faults a quality-assurance build could inject into the connect road; the name is the text
// that would arm it.
enum class QaFault {
    primaryDrop,
    primaryRefused,
    altDrop,
    allDrop,
    configApiDrop,
    dnsTunnelledDrop,
    dnsDirectDrop,
    smartHy2Drop,
    dnsAllDrop,
    staleCacheLateFresh,
};

std::string_view qaFaultName(QaFault fault);
std::optional<QaFault> qaFaultFromName(std::string_view name);

// The test fault switches of quality-assurance builds. This product is never such a build, so they
// never arm: `allowed` answers false without asking anything, every setter only logs its refusal
// and changes nothing, and every apply gives back its input. The connection code still calls the
// applies on every attempt and the "qa-fault" link still reaches the setters, so a refusal shows
// in the log. UI thread only.
class QaFaults {
public:
    static QCoro::Task<bool> allowed();

    // False for every name.
    static QCoro::Task<bool> arm(std::string name);
    // Nothing is ever armed, so nothing is logged.
    static void clear();

    static QCoro::Task<bool> setTunMtu(std::optional<int> mtu);
    static QCoro::Task<bool> setMuxConnections(int connections);
    static QCoro::Task<bool> setMuxProtocol(std::optional<std::string> protocol);
    static QCoro::Task<bool> setSmartHy2Relay(std::string relay);
    static QCoro::Task<bool> setTunnelledResolver(std::optional<std::string> address);
    static QCoro::Task<bool> setMultiplex(bool enabled);
    static QCoro::Task<> setStandDoors(std::string primary, std::optional<std::string> alternates);
    static QCoro::Task<> setStandIdentity(std::optional<std::string> userId, std::optional<std::string> serverName,
                                          std::optional<std::string> ca);
    static QCoro::Task<> setStandCaPath(std::string path);
    static QCoro::Task<bool> setConfigRoad(std::string road);

    // What the switches hold: always none.
    static std::optional<QaFault> armedFault();
    // "primary" or "direct" would force one download road; none means both.
    static std::optional<std::string> configRoadOverride();

    // Each gives back its argument: the same body, the same configuration object.
    static Json applyToIssuedBody(Json body);
    static Json applyToStoredIssue(Json body);
    static std::shared_ptr<const Json> applyToSmartConfig(std::shared_ptr<const Json> config);
};

}  // namespace vx
