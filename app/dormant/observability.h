#pragma once

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

namespace vx {

enum class BreadcrumbLevel { debug, info, warning, error };

// A record of one step for a crash report.
struct Breadcrumb {
    std::string category;
    std::string type;
    std::string message;
    BreadcrumbLevel level = BreadcrumbLevel::info;
    std::map<std::string, std::string> data;
};

// Where reports would go. Nothing in the product installs one.
class ErrorReportingClient {
public:
    virtual ~ErrorReportingClient() = default;
    virtual void addBreadcrumb(Breadcrumb breadcrumb) = 0;
    virtual void captureException(std::exception_ptr error, std::map<std::string, std::string> extra) = 0;
};

// The error-reporting wrapper. Its switch is off and no client is ever installed, so nothing is
// recorded or sent; the calls stay so the connect paths read as they report.
class Observability {
public:
    using Context = std::map<std::string, std::optional<std::string>>;

    static bool reportingEnabled() { return false; }

    // Runs the whole application and waits for it.
    static QCoro::Task<> init(std::function<QCoro::Task<>()> runApplication);

    static void addVpnBreadcrumb(std::optional<std::string> detail, std::string_view state,
                                 const std::map<std::string, std::string>& extra = {});
    static void addVpnCommandBreadcrumb(std::string_view command, std::optional<std::string> mode = std::nullopt);
    static QCoro::Task<> captureException(std::exception_ptr error, Context context);
};

// The breadcrumb's message and level for a core state word.
std::string vpnHumanMessage(std::string_view state, const std::optional<std::string>& detail);
BreadcrumbLevel levelForVpnState(std::string_view state);

}  // namespace vx
