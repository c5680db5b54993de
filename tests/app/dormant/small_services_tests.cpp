/*
 * Pins down the fixed or near-fixed answers of several small services: the device summary, the
 * game session bridge, lite mode, error reporting and the names given to failure types. Lite mode
 * is the one that depends on stored settings, so it gets a new ConnectionWorld per row. The others
 * are called directly and waited for where they return a task.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/connection/controller/failure_type_name.h"
#include "app/core_client/vpn_core_exception.h"
#include "app/dormant/game_session_keeper.h"
#include "app/dormant/lite_mode_service.h"
#include "app/dormant/observability.h"
#include "app/dormant/oem_helper.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

TEST(SmallServices, TheDeviceSummaryIsOneFixedRecord) {
    const OemSummary first = syncWait(OemHelper::instance()->summary());
    EXPECT_EQ(first, syncWait(OemHelper::instance()->summary()));
    EXPECT_EQ(first.manufacturer, "non-android");
    EXPECT_EQ(first.model, "non-android");
    EXPECT_EQ(first.sdkInt, 0);
    EXPECT_TRUE(first.batteryWhitelisted);
    EXPECT_TRUE(syncWait(OemHelper::instance()->notificationsGranted()));
    EXPECT_FALSE(syncWait(GameSessionKeeperBridge::instance()->stop()));
}

TEST(SmallServices, LiteModeFollowsTheStoredChoice) {
    struct Row {
        std::optional<std::int64_t> stored;
        bool lite;
    };
    // Only a stored 1 turns lite mode on. Other numbers, such as the out-of-range 7, and no stored
    // value at all count as off.
    const std::vector<Row> rows = {{1, true}, {2, false}, {0, false}, {7, false}, {std::nullopt, false}};
    for (const Row& row : rows) {
        ConnectionWorld w;
        // Written before the service is requested, so the choice is in place when the service
        // first reads settings.
        if (row.stored) w.settings->entries["vx.lite_mode_choice"] = *row.stored;
        const auto service = w.run(w.container->future(liteModeServiceProvider));
        EXPECT_EQ(w.run(service->effective()), row.lite) << (row.stored ? std::to_string(*row.stored) : "none");
    }
}

TEST(SmallServices, ErrorReportingRecordsNothing) {
    LogCapture log;
    Observability::addVpnBreadcrumb("sing-box up", "running");
    Observability::addVpnCommandBreadcrumb("start", "fullvpn");
    syncWait(Observability::captureException(std::make_exception_ptr(std::runtime_error("x")), {{"mode", std::nullopt}}));
    // Shows that init() runs the body it is given even though nothing is reported; otherwise
    // whatever is started inside it would never start. The flag is captured by reference, which
    // works because syncWait finishes before it goes out of scope.
    bool ran = false;
    syncWait(Observability::init([&ran]() -> QCoro::Task<> {
        ran = true;
        co_return;
    }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(vpnHumanMessage("revoked", std::nullopt), "VPN revoked by user");
    EXPECT_EQ(levelForVpnState("networkLost"), BreadcrumbLevel::debug);
}

TEST(SmallServices, FailureTypeNamesDropTheirNamespaces) {
    EXPECT_EQ(failureTypeName(std::make_exception_ptr(VpnCoreException("x"))), "VpnCoreException");
    EXPECT_EQ(failureTypeName(std::make_exception_ptr(std::runtime_error("x"))), "runtime_error");
    // An int has no std::exception base to take a type name from, so the fallback word is used.
    EXPECT_EQ(failureTypeName(std::make_exception_ptr(42)), "unknown");
}

}  // namespace
}  // namespace vx::test
