// Staying connected in the sandbox world: a core that dies is replaced by a new verified
// connection, and a network loss with the tunnel alive keeps the tunnel.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

#include "app/core_client/vpn_core.h"
#include "app/foundation/async/sync_wait.h"
#include "tests/support/backend_world.h"
#include "tests/support/sandbox_connect_world.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

// The process id the host reported for the core it started last; 0 before any.
int lastCorePid(const SandboxConnectWorld& world) {
    int pid = 0;
    for (const std::string& event : world.coreEvents) {
        if (event.starts_with("starting: pid=")) pid = std::stoi(event.substr(14));
    }
    return pid;
}

class RecoveryEndToEnd : public ::testing::Test {
protected:
    void connect() {
        world.signIn();
        syncWait(world.controller().setMode(VpnMode::gamingFirst), 40s);
        ASSERT_EQ(world.state().connection, ConnectionStatus::connected) << world.state().errorMessage.value_or("");
        ASSERT_TRUE(pumpUntil([&] { return lastCorePid(world) > 0; }, 10000));
    }
    int verifiedConnects() const {
        int count = 0;
        for (const std::string& line : world.log.lines()) {
            if (line.find("event=first_payload_verified") != std::string::npos) ++count;
        }
        return count;
    }

    SandboxConnectWorld world;
};

TEST_F(RecoveryEndToEnd, AKilledCoreIsReplacedByANewVerifiedConnection) {
    connect();
    const int first = lastCorePid(world);
    ASSERT_EQ(::kill(first, SIGKILL), 0);  // the core this test's host started
    EXPECT_TRUE(pumpUntil([&] { return world.state().connection != ConnectionStatus::connected; }, 10000))
        << "the screen stops saying connected";
    EXPECT_TRUE(pumpUntil(
        [&] { return world.state().connection == ConnectionStatus::connected && lastCorePid(world) != first; }, 60000))
        << world.state().errorMessage.value_or("");
    EXPECT_TRUE(world.log.contains("[net_recovery.v1] RECOVERED after attempt 1"));
    EXPECT_EQ(verifiedConnects(), 2) << "the new tunnel is proven like the first";
    EXPECT_TRUE(syncWait(world.container->read(vpnCoreProvider)->isOurVpnRunning(), 10s));
}

TEST_F(RecoveryEndToEnd, ANetworkLossWithTheTunnelAliveKeepsIt) {
    connect();
    const int pid = lastCorePid(world);
    // The host answers a state query with a network-lost event while its core runs.
    EXPECT_TRUE(syncWait(world.container->read(vpnCoreProvider)->queryVpnState(), 10s));
    EXPECT_TRUE(pumpUntil(
        [&] { return world.log.contains("datapath verified alive before attempt 1 - NOT tearing it down"); }, 30000));
    EXPECT_EQ(world.state().connection, ConnectionStatus::connected);
    EXPECT_EQ(lastCorePid(world), pid) << "no reconnect";
    EXPECT_EQ(verifiedConnects(), 1);
}

}  // namespace
}  // namespace vx::test
