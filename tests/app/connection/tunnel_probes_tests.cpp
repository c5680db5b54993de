// The probes and path checks against the loopback stand-ins: real sockets and the real clock, so
// every budget is generous where an answer must come within it, and far from the server's delay
// where it must not.
#include <gtest/gtest.h>

#include "app/connection/probes/composite_tunnel_probe.h"
#include "app/connection/probes/echo_tunnel_probe.h"
#include "app/connection/probes/http_tunnel_probe.h"
#include "app/connection/probes/windows_path_checks.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/real_clock.h"
#include "sandbox/demo_backend.h"
#include "sandbox/probe_world.h"
#include "tests/support/backend_world.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using sandbox::DnsScript;
using sandbox::EchoScript;

class TunnelProbes : public ::testing::Test {
protected:
    std::shared_ptr<RealClock> clock = std::make_shared<RealClock>();
    std::shared_ptr<HttpEnvironment> http = test::testHttpEnvironment(clock);
    sandbox::ProbeWorld world = sandbox::ProbeWorld::ephemeral();

    QUrl url(const sandbox::RouteEchoServer& server) const { return QUrl(QString::fromStdString(server.url())); }
    // A null exit means no address is expected. The probe is a temporary that lives until the
    // whole expression ends, so it outlasts the coroutine that syncWait drives.
    TunnelProbeResult echo(std::optional<std::string> exit, Clock::Duration budget = 10s) {
        return syncWait(EchoTunnelProbe(http, std::move(exit), url(*world.firstEcho)).verify(budget));
    }
    // Copies the port numbers as they are now, so a test that replaces a resolver must call this
    // again afterwards. The IPv6 port comes from the caller because its target is not part of the
    // world.
    ProbeEndpoints endpoints(int ipv6Port) const {
        return ProbeEndpoints{
            .firstEcho = url(*world.firstEcho),
            .secondEcho = url(*world.secondEcho),
            .livenessOrigin = QUrl("https://127.0.0.1:1"),
            .tunnelResolver = {"127.0.0.1", static_cast<std::uint16_t>(world.tunnelResolver->port())},
            .fallbackResolver = {"127.0.0.53", static_cast<std::uint16_t>(world.fallbackResolver->port())},
            .namesHost = "localhost",
            .ipv6Target = {"::1", static_cast<std::uint16_t>(ipv6Port)},
        };
    }
};

// The verdict, the reason and exitVerified are compared separately because they can differ: with
// no expected exit, a reply that names no source passes but leaves exitVerified false.
TEST_F(TunnelProbes, EchoOutcomes) {
    struct Case {
        EchoScript script;
        std::optional<std::string> exit;
        bool passed;
        std::string reason;
        bool exitVerified;
    };
    const std::vector<Case> cases = {
        {{EchoScript::Kind::rightSource}, "127.0.0.1", true, "echo_127.0.0.1", true},
        {{EchoScript::Kind::rightSource}, "127.0.0.9", false, "echo_wrong_exit", false},
        {{EchoScript::Kind::wrongSource}, "127.0.0.1", false, "echo_wrong_exit", false},
        {{EchoScript::Kind::noSource}, "127.0.0.1", false, "echo_no_source", false},
        {{EchoScript::Kind::noSource}, std::nullopt, true, "echo_ok", false},
        {{EchoScript::Kind::staleNonce}, "127.0.0.1", false, "echo_stale", false},
        {{EchoScript::Kind::status, 0ms, 503}, "127.0.0.1", true, "echo_127.0.0.1", true},  // every status is an answer
        // The overall limit of the budget ends a slow answer.
        {{EchoScript::Kind::rightSource, 4s}, "127.0.0.1", false, "echo_transport_error", false},
    };
    for (const Case& c : cases) {
        world.firstEcho->script(c.script);
        // A delayed script gets a 1 s budget, well short of its 4 s delay, so that row must time
        // out; the undelayed rows get 10 s to absorb a slow machine.
        const TunnelProbeResult result = echo(c.exit, c.script.delay > 0ms ? 1s : 10s);
        EXPECT_EQ(result.passed, c.passed) << result.text();
        EXPECT_EQ(result.reason, c.reason) << result.text();
        EXPECT_EQ(result.exitVerified, c.exitVerified) << result.text();
    }
    world.firstEcho->script({EchoScript::Kind::close});
    const TunnelProbeResult closed = echo("127.0.0.1");
    EXPECT_FALSE(closed.passed) << closed.text();
}

// Shows how two verdicts merge. A wrong exit from one server outweighs a pass from the other, a
// pass outweighs a stale reply, and a stale reply from the first with no source from the second
// gives echo_stale.
TEST_F(TunnelProbes, ADualProbeIsCondemnedByEitherServersWrongExit) {
    auto first = std::make_shared<EchoTunnelProbe>(http, std::string("127.0.0.1"), url(*world.firstEcho));
    auto second = std::make_shared<EchoTunnelProbe>(http, std::string("127.0.0.1"), url(*world.secondEcho));
    DualEchoTunnelProbe dual(first, second);
    struct Case {
        EchoScript::Kind first;
        EchoScript::Kind second;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {EchoScript::Kind::rightSource, EchoScript::Kind::wrongSource, "echo_wrong_exit"},
        {EchoScript::Kind::staleNonce, EchoScript::Kind::rightSource, "echo_127.0.0.1"},
        {EchoScript::Kind::staleNonce, EchoScript::Kind::noSource, "echo_stale"},
    };
    for (const Case& c : cases) {
        world.firstEcho->script({c.first});
        world.secondEcho->script({c.second});
        EXPECT_EQ(syncWait(dual.verify(10s)).reason, c.reason);
    }
}

TEST_F(TunnelProbes, LivenessAndTheCompositeRouteShare) {
    sandbox::SandboxServer api(test::testCertificates());
    sandbox::DemoBackend backend;
    backend.serve(api);
    const QUrl origin(QString::fromStdString(api.origin()));
    auto liveness = std::make_shared<HttpTunnelProbe>(http, origin);
    const TunnelProbeResult alive = syncWait(liveness->verify(10s));
    EXPECT_TRUE(alive.passed);
    EXPECT_EQ(alive.reason, "http_200");
    EXPECT_TRUE(alive.echo);
    const test::ClosedLoopbackPort nothing;
    const TunnelProbeResult absent =
        syncWait(HttpTunnelProbe(http, QUrl(QString("https://127.0.0.1:%1").arg(nothing.port()))).verify(10s));
    EXPECT_EQ(absent.reason, "transport_connectionError");

    auto route = std::make_shared<EchoTunnelProbe>(http, std::string("127.0.0.1"), url(*world.firstEcho));
    // The route reply names no source while the API server still answers, so the exit is neither
    // proven nor disproven. The composite reports that verification was unavailable and does not
    // pass on liveness alone.
    world.firstEcho->script({EchoScript::Kind::noSource});
    const TunnelProbeResult unavailable = syncWait(CompositeTunnelProbe(route, liveness).verify(10s));
    EXPECT_EQ(unavailable.reason, "route_verification_unavailable");
    EXPECT_TRUE(unavailable.verificationUnavailable);
    EXPECT_FALSE(unavailable.passed);
    // 1 ms: the route share rounds to nothing, the liveness check gets the whole budget.
    const int before = world.firstEcho->requestCount();
    // The outcome is dropped because 1 ms on the real clock may or may not be enough for liveness;
    // what counts is that no echo request went out.
    syncWait(CompositeTunnelProbe(route, liveness).verify(1ms));
    EXPECT_EQ(world.firstEcho->requestCount(), before);
    world.firstEcho->script({EchoScript::Kind::wrongSource});
    EXPECT_EQ(syncWait(CompositeTunnelProbe(route, liveness).verify(10s)).reason, "echo_wrong_exit");
}

// A null failure means names resolve. The note is separate and does not fail the check: it records
// that the fallback answered first.
TEST_F(TunnelProbes, NamesCheckOutcomes) {
    struct Case {
        DnsScript::Kind primary;
        DnsScript::Kind fallback;
        std::optional<std::string> failure;
        std::optional<std::string> note;
    };
    // A reply that says there is no answer fails as dns_no_answer, whereas a short reply, a wrong
    // id or a reply from another port counts as no reply at all, so those rows end in dns_timeout.
    const std::vector<Case> cases = {
        {DnsScript::Kind::answer, DnsScript::Kind::silence, std::nullopt, std::nullopt},
        {DnsScript::Kind::silence, DnsScript::Kind::answer, std::nullopt, "fallback_answered_first"},
        {DnsScript::Kind::noAnswer, DnsScript::Kind::silence, "dns_no_answer", std::nullopt},
        {DnsScript::Kind::shortReply, DnsScript::Kind::silence, "dns_timeout", std::nullopt},
        {DnsScript::Kind::wrongId, DnsScript::Kind::silence, "dns_timeout", std::nullopt},
        {DnsScript::Kind::otherPort, DnsScript::Kind::silence, "dns_timeout", std::nullopt},
        {DnsScript::Kind::dropFirst, DnsScript::Kind::silence, std::nullopt, std::nullopt},  // the repeat answers
    };
    const sandbox::Ipv6Target refusing(false);
    WindowsPathChecks checks(clock, endpoints(refusing.port()));
    for (const Case& c : cases) {
        world.tunnelResolver = std::make_unique<sandbox::DnsResponder>("127.0.0.1");
        world.tunnelResolver->script({c.primary});
        world.fallbackResolver->script({c.fallback});
        // Built after the tunnel resolver is replaced, since endpoints copies the port number and
        // the new responder may listen on another one.
        WindowsPathChecks fresh(clock, endpoints(refusing.port()));
        const PathCheckResult result = syncWait(fresh.namesAnswer(3s));
        EXPECT_EQ(result.failure, c.failure) << static_cast<int>(c.primary);
        EXPECT_EQ(result.note, c.note) << static_cast<int>(c.primary);
    }
}

// The check passes when the connection fails: null means the target refused, while an accepted
// connection is reported as ipv6_accepted.
TEST_F(TunnelProbes, Ipv6MustBeRefused) {
    const sandbox::Ipv6Target refusing(false);
    const sandbox::Ipv6Target accepting(true);
    EXPECT_EQ(syncWait(WindowsPathChecks(clock, endpoints(refusing.port())).ipv6Refused(10s)), std::nullopt);
    EXPECT_EQ(syncWait(WindowsPathChecks(clock, endpoints(accepting.port())).ipv6Refused(10s)), "ipv6_accepted");
    // Names resolve here, so the failure of the combined check can only come from the IPv6 part.
    world.tunnelResolver->script({DnsScript::Kind::answer});
    const PathCheckResult both = syncWait(WindowsPathChecks(clock, endpoints(accepting.port())).check(10s));
    EXPECT_EQ(both.failure, "ipv6_accepted");
}

TEST(PathCheckQuestion, FollowsTheWireFormat) {
    // By the DNS layout the bytes are id 0x1234, flags 0x0100 asking for recursion, one question
    // and three zero counts, then each label as length and text, a zero end byte, type 1 and class
    // 1.
    const std::vector<std::uint8_t> question = dnsQuery(0x1234, "a.b");
    EXPECT_EQ(question, (std::vector<std::uint8_t>{0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 1, 'a', 1, 'b', 0, 0, 1, 0, 1}));
}

TEST(ProbeEndpointsCheck, TheSandboxSetRefusesEveryTargetOffLoopback) {
    ProbeEndpoints endpoints = ProbeEndpoints::defaults();
    EXPECT_NO_THROW(endpoints.checked());
    endpoints.fallbackResolver.host = "1.1.1.1";
    EXPECT_THROW(endpoints.checked(), std::logic_error);
    // Starts again from the defaults, so the second throw is due to the echo URL and not to the
    // resolver changed above.
    endpoints = ProbeEndpoints::defaults();
    endpoints.secondEcho = QUrl("http://198.51.100.20:9339/");
    EXPECT_THROW(endpoints.checked(), std::logic_error);
}

}  // namespace
}  // namespace vx
