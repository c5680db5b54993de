/*
 * Lets an action that needs a linked account ask the user through a screen host. accountGateFor
 * builds a ContainerGate, which wraps the host and the cancellation token in a HostGateScreen and
 * passes that, with the container, to AccountGate::ensureLinked. Once the token is cancelled, the
 * screen reports itself as not mounted.
 */
#include "app/screen_models/account_gate.h"

#include "app/account_gate/account_gate.h"

namespace vx {
namespace {

class HostGateScreen final : public AccountGateScreen {
public:
    HostGateScreen(std::shared_ptr<ScreenHost> host, CancellationToken alive)
        : _host(std::move(host)), _alive(std::move(alive)) {}

    bool mounted() const override { return !_alive.isCancelled(); }
    QCoro::Task<std::optional<bool>> askForAccount(std::string text) override {
        ConfirmDialog dialog;
        dialog.title = AccountGate::kTitle;
        dialog.text = std::move(text);
        dialog.cancelLabel = AccountGate::kCancelLabel;
        dialog.confirmLabel = AccountGate::kOpenCabinetLabel;
        dialog.icon = "link";
        dialog.confirmFilled = true;
        // This copy lives in the coroutine's frame, so the host stays alive until the dialog is
        // answered even if this object goes first.
        const std::shared_ptr<ScreenHost> host = _host;
        // The host answers with a plain bool, so the optional returned here always holds a value.
        const bool answer = co_await host->confirm(std::move(dialog));
        co_return answer;
    }
    QCoro::Task<> openCabinet() override { return _host->pushCabinet(); }

private:
    std::shared_ptr<ScreenHost> _host;
    CancellationToken _alive;
};

class ContainerGate final : public ConnectAccountGate {
public:
    ContainerGate(ProviderContainer& container, std::shared_ptr<ScreenHost> host, CancellationToken alive)
        : _container(&container), _screen(std::make_shared<HostGateScreen>(std::move(host), std::move(alive))) {}

    QCoro::Task<bool> ensureLinked(std::function<bool()> resumeWhile) override {
        return AccountGate::ensureLinked(_screen, *_container, std::move(resumeWhile));
    }

private:
    // Not owned: the container must outlive the gate.
    ProviderContainer* _container;
    std::shared_ptr<HostGateScreen> _screen;
};

}  // namespace

std::shared_ptr<ConnectAccountGate> accountGateFor(ProviderContainer& container, std::shared_ptr<ScreenHost> host,
                                                   CancellationToken alive) {
    return std::make_shared<ContainerGate>(container, std::move(host), std::move(alive));
}

}  // namespace vx
