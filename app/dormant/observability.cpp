/*
 * Turns connection states, commands and exceptions into records for a reporting client. Each
 * recording method first checks the switch and the client and returns early if either is missing,
 * so with the switch fixed at false the code after those checks does not run. The message and
 * level helpers depend only on their arguments.
 */
#include "app/dormant/observability.h"

#include <memory>

namespace vx {
namespace {

// Never set: the product initialises no reporting client.
std::shared_ptr<ErrorReportingClient>& reportingClient() {
    static std::shared_ptr<ErrorReportingClient> client;
    return client;
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

// The function object is held by value in the coroutine, so whatever it captured lives until the
// application's task ends. An exception from that task passes on to whoever awaits this one.
QCoro::Task<> Observability::init(std::function<QCoro::Task<>()> runApplication) { co_await runApplication(); }

void Observability::addVpnBreadcrumb(std::optional<std::string> detail, std::string_view state,
                                     const std::map<std::string, std::string>& extra) {
    // A copy of the pointer keeps the client alive for the whole call.
    const auto client = reportingClient();
    if (!reportingEnabled() || !client) {
        return;
    }
    Breadcrumb crumb{"vpn", "state", vpnHumanMessage(state, detail), levelForVpnState(state), {}};
    crumb.data["state"] = std::string(state);
    if (hasText(detail)) {
        crumb.data["detail"] = *detail;
    }
    // insert leaves existing keys alone, so an extra entry named "state" cannot replace the one
    // set above.
    crumb.data.insert(extra.begin(), extra.end());
    client->addBreadcrumb(std::move(crumb));
}

void Observability::addVpnCommandBreadcrumb(std::string_view command, std::optional<std::string> mode) {
    const auto client = reportingClient();
    if (!reportingEnabled() || !client) {
        return;
    }
    Breadcrumb crumb{"vpn", "user", "VPN command: " + std::string(command), BreadcrumbLevel::info, {}};
    crumb.data["command"] = std::string(command);
    // Unlike the detail above, a mode that is present but empty is still recorded.
    if (mode) {
        crumb.data["mode"] = *mode;
    }
    client->addBreadcrumb(std::move(crumb));
}

QCoro::Task<> Observability::captureException(std::exception_ptr error, Context context) {
    const auto client = reportingClient();
    if (!reportingEnabled() || !client) {
        co_return;
    }
    std::map<std::string, std::string> extra;
    for (auto& [key, value] : context) {
        // A key without a value is kept with empty text, so the report still shows that it was
        // given.
        extra[key] = value.value_or("");
    }
    client->captureException(std::move(error), std::move(extra));
}

std::string vpnHumanMessage(std::string_view state, const std::optional<std::string>& detail) {
    if (state == "starting") return "VPN starting";
    if (state == "running") return "VPN connected";
    if (state == "stopping") return "VPN stopping";
    if (state == "idle") return "VPN idle";
    if (state == "error") return hasText(detail) ? "VPN error: " + *detail : "VPN error";
    if (state == "revoked") return hasText(detail) ? "VPN revoked: " + *detail : "VPN revoked by user";
    // An unknown word is shown as it came, "paused" as "VPN state: paused", and levelForVpnState
    // gives it the debug level.
    return "VPN state: " + std::string(state);
}

BreadcrumbLevel levelForVpnState(std::string_view state) {
    if (state == "starting" || state == "running" || state == "stopping" || state == "idle") return BreadcrumbLevel::info;
    if (state == "error") return BreadcrumbLevel::error;
    if (state == "revoked") return BreadcrumbLevel::warning;
    return BreadcrumbLevel::debug;
}

}  // namespace vx
