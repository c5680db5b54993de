// Off, a connect proven through the stand-in servers, and off again, in the sandbox world.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/foundation/async/sync_wait.h"
#include "app/core_client/vpn_core.h"
#include "tests/support/sandbox_connect_world.h"
#include "tests/support/backend_world.h"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

bool inOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    auto at = lines.begin();
    for (const std::string& part : wanted) {
        at = std::find_if(at, lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
        if (at == lines.end()) return false;
        ++at;
    }
    return true;
}

TEST(ConnectEndToEnd, OffThenAVerifiedConnectionThenOff) {
    SandboxConnectWorld world;
    world.signIn();
    syncWait(world.controller().setMode(VpnMode::gamingFirst), 40s);
    ASSERT_EQ(world.state().connection, ConnectionStatus::connected) << world.state().errorMessage.value_or("");
    EXPECT_EQ(world.state().node, "demo-default");
    EXPECT_GE(world.probes.firstEcho->requestCount(), 1) << "proven through the route-echo servers";
    EXPECT_GE(world.probes.secondEcho->requestCount(), 1);
    EXPECT_TRUE(world.log.contains("event=first_payload_verified"));
    EXPECT_TRUE(inOrder(world.log.lines(), {"fullvpn_prepare_start stored=false", "fullvpn_core_start_issued",
                                            "fullvpn_core_running", "passed=true exit_verified=true verification_unavailable=false",
                                            "event=first_payload_verified", "event=ui_connected"}));
    EXPECT_NE(world.sessionLog().find("sing-box"), std::string::npos) << "the host logs the core's own start";

    syncWait(world.controller().setMode(VpnMode::off), 40s);
    EXPECT_EQ(world.state().connection, ConnectionStatus::disconnected);
    ASSERT_TRUE(pumpUntil([&] { return !world.coreEvents.empty() && world.coreEvents.back() == "idle: "; }, 10000));
    EXPECT_TRUE(inOrder(world.coreEvents, {"starting: ", "running: sing-box up", "stopping: ", "idle: "}));
    const std::string finalLog = world.sessionLog();
    EXPECT_NE(finalLog.find("[stop_cause] user"), std::string::npos) << finalLog;
    EXPECT_NE(finalLog.find("[stop_request] method_channel"), std::string::npos) << finalLog;
    EXPECT_TRUE(world.api->unexpectedRequests().empty());
}

// A data home behind the user's own link, or below one: the host's folder is made where the link
// leads, and the connect is proven as anywhere else.
TEST(ConnectEndToEnd, ADataHomeBehindTheUsersOwnLinkConnects) {
    const struct {
        const char* what;
        std::function<std::filesystem::path(const std::filesystem::path&)> dataHome;
    } cases[] = {
        {"the data home a link",
         [](const std::filesystem::path& home) {
             std::filesystem::create_directory_symlink(home / "data", home / "linked-data");
             return home / "linked-data";
         }},
        {"a parent of the data home a link",
         [](const std::filesystem::path& home) {
             std::filesystem::create_directory_symlink(home, home / "linked-home");
             return home / "linked-home" / "data";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SandboxConnectWorld world(c.dataHome);
        world.signIn();
        syncWait(world.controller().setMode(VpnMode::gamingFirst), 40s);
        EXPECT_EQ(world.state().connection, ConnectionStatus::connected) << world.state().errorMessage.value_or("");
        EXPECT_TRUE(std::filesystem::is_directory(world.home / "data" / "Veltrix" / "logs"));
        EXPECT_NE(world.sessionLog().find("sing-box"), std::string::npos);
        syncWait(world.controller().setMode(VpnMode::off), 40s);
        EXPECT_EQ(world.state().connection, ConnectionStatus::disconnected);
    }
}

TEST(ConnectEndToEnd, AWrongExitEndsUnverifiedWithTheCoreStopped) {
    SandboxConnectWorld world;
    world.signIn();
    // The issued node is on another loopback address than the one the echo servers see.
    world.backend.fullVpn().script(world.account, "", sandbox::IssueScript{.server = "127.0.0.9"});
    syncWait(world.controller().setMode(VpnMode::gamingFirst), 60s);
    EXPECT_EQ(world.state().connection, ConnectionStatus::error);
    // Every round saw the wrong exit; the liveness path still answers without the tunnel.
    EXPECT_EQ(world.state().errorMessage.value_or(""),
              "Соединение установилось, но трафик через него не идёт — похоже, эта сеть блокирует наши серверы. VPN "
              "отключён, обычный интернет восстановлен.");
    EXPECT_FALSE(syncWait(world.container->read(vpnCoreProvider)->isOurVpnRunning(), 10s));
    EXPECT_NE(world.sessionLog().find("[stop_cause] full_datapath_unverified"), std::string::npos);
    EXPECT_TRUE(world.log.contains("passed=false exit_verified=false verification_unavailable=false"));
}

// The node is named by a host name: the core, which refuses a configuration whose node could only
// resolve its name through itself, starts, and traffic is proven through it.
TEST(ConnectEndToEnd, ANodeNamedByAHostNameConnects) {
    SandboxConnectWorld world;
    world.signIn();
    world.backend.fullVpn().script(world.account, "", sandbox::IssueScript{.server = sandbox::kDemoNamedNode});
    syncWait(world.controller().setMode(VpnMode::gamingFirst), 40s);
    ASSERT_EQ(world.state().connection, ConnectionStatus::connected) << world.state().errorMessage.value_or("");
    EXPECT_EQ(world.sessionLog().find("FATAL"), std::string::npos) << world.sessionLog();
    // A name has no address the exit could be compared with.
    EXPECT_TRUE(world.log.contains("passed=true exit_verified=false"));
    EXPECT_TRUE(world.log.contains(std::string("entry=") + sandbox::kDemoNamedNode + ":"));
    syncWait(world.controller().setMode(VpnMode::off), 40s);
}

}  // namespace
}  // namespace vx::test
