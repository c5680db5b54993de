#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/foundation/json/json_types.h"

namespace vx {

enum class DeviceClass { normal, redmiArmv7, miuiCompat, lowEnd };

std::string_view deviceClassWireText(DeviceClass deviceClass);
std::optional<DeviceClass> deviceClassFromWireText(std::string_view text);

// Of these the build uses one value each: the phone builds' engine on the sing-box library, and
// the balanced stability mode.
enum class CoreEngine { singboxLibrary };
enum class StabilityMode { balanced };

struct DeviceCapability {
    DeviceClass deviceClass = DeviceClass::normal;
    int weaknessScore = 0;
    std::set<std::string> reasons;
    CoreEngine recommendedEngine = CoreEngine::singboxLibrary;
    StabilityMode stabilityMode = StabilityMode::balanced;
};

QCoro::Task<DeviceCapability> currentDeviceCapability();

// A subscription or cache record whose shape cannot be read.
class SubscriptionFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The configuration handed to the core client: the core configuration with a few labels taken
// from it. Immutable; `raw` is shared, never copied, so a value that needs no rewrite stays the
// very same configuration object.
class SubscriptionConfig {
public:
    using Clock = std::chrono::system_clock;

    std::shared_ptr<const Json> raw;
    std::vector<std::string> outbounds;
    std::string node;
    std::string protocol;
    std::string mode;
    Clock::time_point fetchedAt;
    std::optional<std::string> rawHash;
    std::optional<DeviceClass> requestedDeviceClass;
    std::optional<std::string> serverProfileId;
    std::optional<std::string> wgIni;

    struct SingBoxSource {
        std::optional<std::string> rawBody;
        std::optional<DeviceClass> requestedDeviceClass;
        std::optional<std::string> serverAnnouncedProfileIdFromHeader;
    };

    // Throws SubscriptionFormatError when "outbounds" is present but no list.
    static SubscriptionConfig fromSingBox(std::shared_ptr<const Json> raw, std::string mode, Clock::time_point now,
                                          SingBoxSource source = {});
    // The Full VPN wrapping of a built full-tunnel configuration (mode "fullvpn"). Throws
    // SubscriptionFormatError when its "outbounds" is present but no list.
    static SubscriptionConfig forFullVpn(std::shared_ptr<const Json> configuration,
                                         std::optional<std::string> nodeId, Clock::time_point now);

    // `localOffset` is the user's zone offset at `fetchedAt`: the cache keeps local wall time.
    Json toCacheJson(std::chrono::seconds localOffset) const;
    // Throws SubscriptionFormatError when "raw" is no object or "outbounds" no list.
    static SubscriptionConfig fromCacheJson(const Json& cache, Clock::time_point now,
                                            std::chrono::seconds localOffset);

    // The value after the compatibility rewrites; the same value when none changes anything.
    SubscriptionConfig stripped(bool liteMode, Clock::time_point now) const;
};

// FNV-1a (64 bit) over the text's UTF-16 code units, top bit cleared, 16 lower-case hex digits.
std::string fnv1a64Hex(std::string_view text);

}  // namespace vx
