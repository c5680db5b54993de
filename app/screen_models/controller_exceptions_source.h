#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>

#include "app/exceptions_runtime/vpn_exceptions_controller.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/foundation/async/subscription.h"
#include "app/providers/provider_container.h"
#include "app/screen_models/exceptions_screen_model.h"

namespace vx {

// The running connection as the exceptions screen needs it.
struct ExceptionsConnection {
    std::function<VpnState()> state;
    // The rules the connected tunnel carries.
    std::function<std::optional<VpnExceptionRules>()> applied;
    std::function<QCoro::Task<VpnExceptionsApplyOutcome>()> reapply;
    // Calls back after every change of the connection until the subscription ends.
    std::function<Subscription(std::function<void()>)> listen;
};

// The exceptions screen over the process's exceptions controller and connection. Keeps the
// controller alive while the screen lives. UI thread only.
class ControllerExceptionsSource final : public ExceptionsScreenSource,
                                         public std::enable_shared_from_this<ControllerExceptionsSource> {
public:
    ControllerExceptionsSource(std::shared_ptr<VpnExceptionsController> controller,
                               std::shared_ptr<VpnExceptionsRuntime> runtime, ExceptionsConnection connection);
    ~ControllerExceptionsSource() override;

    static std::shared_ptr<ControllerExceptionsSource> from(ProviderContainer& container);

    ExceptionsScreenView view() const override;
    const VpnExceptionsCatalog& catalog() const override { return _runtime->catalog(); }
    VpnState vpnState() const override { return _connection.state(); }
    std::optional<VpnExceptionRules> desiredRules() const override { return _runtime->desiredRules(); }
    std::optional<VpnExceptionRules> appliedRules() const override { return _connection.applied(); }
    void onChange(std::function<void()> callback) override;

    QCoro::Task<> load() override;
    QCoro::Task<> setMasterOn(bool on) override;
    QCoro::Task<> setServiceOn(std::string id, bool on) override;
    QCoro::Task<> removeService(std::string id) override;
    QCoro::Task<> setSiteOn(std::string domain, bool on) override;
    QCoro::Task<> removeSite(std::string domain) override;
    QCoro::Task<std::optional<std::string>> addSite(std::string typed) override;
    QCoro::Task<std::optional<std::string>> pickProgram() override;
    QCoro::Task<std::optional<std::string>> addProgram(std::string path) override;
    QCoro::Task<> setAppOn(std::string id, bool on) override;
    QCoro::Task<> removeApp(std::string id) override;
    QCoro::Task<> reset() override;
    QCoro::Task<> apply() override;

private:
    void _changed() const;

    std::shared_ptr<VpnExceptionsController> _controller;
    std::shared_ptr<VpnExceptionsRuntime> _runtime;
    ExceptionsConnection _connection;
    std::shared_ptr<std::function<void()>> _callback = std::make_shared<std::function<void()>>();
    // The last program the dialog gave: its browser flag travels with it to the add.
    std::optional<InstalledApp> _picked;
    Subscription _controllerWatch;
    Subscription _connectionWatch;
    Subscription _keepAlive;
};

ExceptionsApplyResult applyResultOf(VpnExceptionsApplyOutcome outcome);

}  // namespace vx
