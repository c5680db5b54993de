/*
 * Checks that the QA switches are inert in this build. Setters are called through a table and must
 * answer false, write exactly their refusal line and leave no fault or config road set, without
 * one call reaching the host. Fault names must still convert both ways even though arming them is
 * refused. The apply functions, which could alter a configuration, must return what they were
 * given. Both runners are used: a ConnectionWorld where log and host calls matter, and a bare
 * syncWait elsewhere.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dormant/qa_faults.h"
#include "app/foundation/json/json.h"
#include "tests/support/connection_world.h"

namespace vx::test {
namespace {

// Every setter the "qa-fault" link reaches, with the one line its refusal logs ("" for none).
struct SetterRow {
    std::string name;
    // A function rather than a ready task, so the setter is called when its row is reached, after
    // the log has been cleared.
    std::function<QCoro::Task<bool>()> call;
    std::string refusal;
};

// Lets setters that return nothing share the table. The false is made up here, so for these rows
// the proof lies in the log line and the unchanged state, not in the answer. The task is taken by
// value and so lives in this coroutine until it is done.
QCoro::Task<bool> refusedWithoutAnswer(QCoro::Task<> setter) {
    co_await setter;
    co_return false;
}

std::vector<SetterRow> setters() {
    return {
        {"arm", [] { return QaFaults::arm("primaryDrop"); }, ""},
        {"setTunMtu", [] { return QaFaults::setTunMtu(1280); }, "[fullvpn_mtu.v1] refused - not the QA package"},
        {"setMuxConnections", [] { return QaFaults::setMuxConnections(4); },
         "[fullvpn_mux.v2] refused - not the QA package"},
        {"setMuxProtocol", [] { return QaFaults::setMuxProtocol("smux"); },
         "[fullvpn_mux.v3] refused - not the QA package"},
        {"setSmartHy2Relay", [] { return QaFaults::setSmartHy2Relay("127.0.0.1:20000"); },
         "[qa_fault.v3] smartHy2Relay refused - not the QA package"},
        {"setTunnelledResolver", [] { return QaFaults::setTunnelledResolver("https://127.0.0.1/dns-query"); },
         "[fullvpn_dns_split.v1] refused - not the QA package"},
        {"setMultiplex", [] { return QaFaults::setMultiplex(false); },
         "[fullvpn_mux.v1] refused - not the QA package"},
        {"setStandDoors",
         [] { return refusedWithoutAnswer(QaFaults::setStandDoors("127.0.0.1:443", "127.0.0.1:444,127.0.0.1:445")); },
         "[qa_node_override.v1] refused - not the QA package"},
        {"setStandIdentity",
         [] { return refusedWithoutAnswer(QaFaults::setStandIdentity("user", "stand.test", "-----BEGIN")); },
         "[qa_node_override.v1] identity refused - not the QA package"},
        {"setStandCaPath", [] { return refusedWithoutAnswer(QaFaults::setStandCaPath("/tmp/ca.pem")); }, ""},
        {"setConfigRoad", [] { return QaFaults::setConfigRoad("direct"); },
         "[config_ingress.v1] road refused - not the QA package"},
    };
}

TEST(QaFaults, EverySetterIsRefusedWithItsLineAndChangesNothing) {
    ConnectionWorld w;  // a host that records every channel call
    for (const SetterRow& row : setters()) {
        // The log is shared by all rows; without this, lines from earlier setters would fail the
        // exact comparison below.
        w.log.clear();
        EXPECT_FALSE(w.run(row.call())) << row.name;
        // An empty refusal means no lines at all, not one empty line, hence the two different
        // vectors. "arm" and "setStandCaPath" are the silent rows.
        const std::vector<std::string> expected =
            row.refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.refusal};
        EXPECT_EQ(w.log.lines(), expected) << row.name;
        EXPECT_FALSE(QaFaults::armedFault()) << row.name;
        EXPECT_FALSE(QaFaults::configRoadOverride()) << row.name;
    }
    w.log.clear();
    QaFaults::clear();
    EXPECT_TRUE(w.log.lines().empty());
    EXPECT_FALSE(w.run(QaFaults::allowed()));
    // Checked once at the end, so it covers the setters, clear() and allowed() together.
    EXPECT_TRUE(w.host.calls().empty()) << "nothing may be asked of the host";
}

TEST(QaFaults, EveryFaultNameIsRefusedAndNamesRoundTrip) {
    // A hand-written list: a new fault has to be added here to be covered.
    const std::vector<QaFault> faults = {
        QaFault::primaryDrop,  QaFault::primaryRefused, QaFault::altDrop,      QaFault::allDrop,
        QaFault::configApiDrop, QaFault::dnsTunnelledDrop, QaFault::dnsDirectDrop, QaFault::smartHy2Drop,
        QaFault::dnsAllDrop,   QaFault::staleCacheLateFresh};
    for (const QaFault fault : faults) {
        const std::string name(qaFaultName(fault));
        EXPECT_EQ(qaFaultFromName(name), fault) << name;
        EXPECT_FALSE(syncWait(QaFaults::arm(name))) << name;
    }
    // Names match exactly, so a capital first letter finds no fault, and neither does an empty
    // name.
    EXPECT_FALSE(qaFaultFromName("PrimaryDrop"));
    EXPECT_FALSE(qaFaultFromName(""));
    EXPECT_FALSE(QaFaults::armedFault());
}

TEST(QaFaults, EveryApplyGivesBackItsInput) {
    const Json issued = Json::parse(R"({"outbounds":[{"type":"vless","tag":"vx-fullvpn","server":"10.0.0.1",
        "server_port":443}],"alt_entries":[{"server":"10.0.0.2","server_port":8443}]})");
    EXPECT_EQ(QaFaults::applyToIssuedBody(issued).dump(), issued.dump());
    EXPECT_EQ(QaFaults::applyToStoredIssue(issued).dump(), issued.dump());
    // A null body stays null and is not turned into an empty object.
    EXPECT_TRUE(QaFaults::applyToIssuedBody(Json()).is_null());
    EXPECT_TRUE(QaFaults::applyToStoredIssue(Json()).is_null());

    const auto smart = std::make_shared<const Json>(Json::parse(
        R"({"outbounds":[{"type":"hysteria2","tag":"hy","server":"10.0.0.3","server_port":443,
        "server_ports":["20000:30000"]}]})"));
    // Taken before the call, because the pointer check alone would not notice a configuration
    // edited in place.
    const std::string before = smart->dump();
    const std::shared_ptr<const Json> applied = QaFaults::applyToSmartConfig(smart);
    // Compares the pointers, not the contents: an equal copy would fail.
    EXPECT_EQ(applied, smart) << "the very same configuration object";
    EXPECT_EQ(smart->dump(), before);
}

}  // namespace
}  // namespace vx::test
