#pragma once

#include <memory>
#include <string>

#include <QCoro/QCoroTask>

#include "app/providers/provider_container.h"

namespace vx {

// The device description that phones fill in; on this platform a fixed record.
struct OemSummary {
    std::string manufacturer = "non-android";
    std::string brand = "non-android";
    std::string model = "non-android";
    std::string release = "non-android";
    int sdkInt = 0;
    std::string primaryAbi = "non-android";
    bool batteryWhitelisted = true;
    bool legacyArm = false;

    friend bool operator==(const OemSummary&, const OemSummary&) = default;
};

// Describes the device. Nothing is asked over its channel (contract::oem::kChannel) here: the
// host has no handler for it.
class OemHelper {
public:
    static const std::shared_ptr<OemHelper>& instance();

    QCoro::Task<OemSummary> summary() const;
    QCoro::Task<bool> notificationsGranted() const;
};

extern const Provider<std::shared_ptr<OemHelper>> oemHelperProvider;

}  // namespace vx
