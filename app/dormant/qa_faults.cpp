/*
 * Answers the fault switches with refusals and translates fault names. Each asynchronous setter
 * awaits allowed(), and most then log a refusal under the tag of the setting concerned. allowed()
 * decides only whether that line is written: the setters that return a result give false either
 * way. No state is kept, so the order of calls does not matter.
 */
#include "app/dormant/qa_faults.h"

#include <array>
#include <utility>

#include "app/foundation/json/json.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"

namespace vx {
namespace {

// Both lookups below read this one table. The size must equal the number of rows: a missing row
// would be filled with the first fault and an empty name, and the empty text would then find a
// fault.
constexpr std::array<std::pair<QaFault, std::string_view>, 10> kFaultNames{{
    {QaFault::primaryDrop, "primaryDrop"},
    {QaFault::primaryRefused, "primaryRefused"},
    {QaFault::altDrop, "altDrop"},
    {QaFault::allDrop, "allDrop"},
    {QaFault::configApiDrop, "configApiDrop"},
    {QaFault::dnsTunnelledDrop, "dnsTunnelledDrop"},
    {QaFault::dnsDirectDrop, "dnsDirectDrop"},
    {QaFault::smartHy2Drop, "smartHy2Drop"},
    {QaFault::dnsAllDrop, "dnsAllDrop"},
    {QaFault::staleCacheLateFresh, "staleCacheLateFresh"},
}};

constexpr std::string_view kNotQaPackage = "refused - not the QA package";

}  // namespace

std::string_view qaFaultName(QaFault fault) {
    for (const auto& [value, name] : kFaultNames) {
        if (value == fault) return name;
    }
    // Reached only by a value that has no row in the table.
    return "unknown";
}

std::optional<QaFault> qaFaultFromName(std::string_view name) {
    for (const auto& [value, text] : kFaultNames) {
        // The match is exact, including case: "primaryDrop" is found, "primarydrop" is not.
        if (text == name) return value;
    }
    return std::nullopt;
}

// The QA build is recognised by its application id, which only the phone host answers; this
// product's host has no handler for that channel, so the answer is known without asking.
QCoro::Task<bool> QaFaults::allowed() { co_return false; }

// Refused without a line of its own.
QCoro::Task<bool> QaFaults::arm(std::string) {
    co_await allowed();
    co_return false;
}

void QaFaults::clear() {}

QCoro::Task<bool> QaFaults::setTunMtu(std::optional<int>) {
    if (!co_await allowed()) logLine(log_tags::kFullvpnMtuV1, kNotQaPackage);
    co_return false;
}

QCoro::Task<bool> QaFaults::setMuxConnections(int) {
    if (!co_await allowed()) logLine(log_tags::kFullvpnMuxV2, kNotQaPackage);
    co_return false;
}

QCoro::Task<bool> QaFaults::setMuxProtocol(std::optional<std::string>) {
    if (!co_await allowed()) logLine(log_tags::kFullvpnMuxV3, kNotQaPackage);
    co_return false;
}

QCoro::Task<bool> QaFaults::setSmartHy2Relay(std::string) {
    // The text names the setting itself, as this tag is not specific to the relay.
    if (!co_await allowed()) logLine(log_tags::kQaFaultV3, "smartHy2Relay refused - not the QA package");
    co_return false;
}

QCoro::Task<bool> QaFaults::setTunnelledResolver(std::optional<std::string>) {
    if (!co_await allowed()) logLine(log_tags::kFullvpnDnsSplitV1, kNotQaPackage);
    co_return false;
}

QCoro::Task<bool> QaFaults::setMultiplex(bool) {
    if (!co_await allowed()) logLine(log_tags::kFullvpnMuxV1, kNotQaPackage);
    co_return false;
}

QCoro::Task<> QaFaults::setStandDoors(std::string, std::optional<std::string>) {
    // There is no result to return, so the log line is the caller's only sign of the refusal.
    if (!co_await allowed()) logLine(log_tags::kQaNodeOverrideV1, kNotQaPackage);
}

QCoro::Task<> QaFaults::setStandIdentity(std::optional<std::string>, std::optional<std::string>,
                                         std::optional<std::string>) {
    // Shares its tag with setStandDoors; the word "identity" tells the two refusals apart in the
    // log.
    if (!co_await allowed()) logLine(log_tags::kQaNodeOverrideV1, "identity refused - not the QA package");
}

// A refused CA path has no line of its own.
QCoro::Task<> QaFaults::setStandCaPath(std::string) { co_await allowed(); }

QCoro::Task<bool> QaFaults::setConfigRoad(std::string) {
    if (!co_await allowed()) logLine(log_tags::kConfigIngressV1, "road refused - not the QA package");
    co_return false;
}

std::optional<QaFault> QaFaults::armedFault() { return std::nullopt; }

std::optional<std::string> QaFaults::configRoadOverride() { return std::nullopt; }

// The body is taken by value and moved out again on return, so a caller that moves its argument in
// pays for no deep copy.
Json QaFaults::applyToIssuedBody(Json body) { return body; }

Json QaFaults::applyToStoredIssue(Json body) { return body; }

// The same pointer comes back, null included, so a caller may compare pointers to see that nothing
// was replaced.
std::shared_ptr<const Json> QaFaults::applyToSmartConfig(std::shared_ptr<const Json> config) { return config; }

}  // namespace vx
