#pragma once

#include <memory>
#include <optional>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "app/connection/recovery/tunnel_survival_watchdog_host.h"
#include "app/foundation/async/cancellation.h"
#include "app/foundation/async/subscription.h"
#include "app/screen_models/account_gate.h"
#include "app/screen_models/connection_actions.h"
#include "app/screen_models/home_view.h"
#include "app/screen_models/screen_host.h"
#include "app/screen_models/vpn_disclosure.h"

namespace vx {

// The home screen: the connect button, the hint card, the status line and the error banner over
// the connection state, and the connect flow (account gate, disclosure, then Full VPN).
class HomeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption NOTIFY viewChanged)
    Q_PROPERTY(QString buttonStatus READ buttonStatus NOTIFY viewChanged)
    Q_PROPERTY(QString buttonDisc READ buttonDisc NOTIFY viewChanged)
    Q_PROPERTY(QString buttonCentre READ buttonCentre NOTIFY viewChanged)
    Q_PROPERTY(bool buttonBreathes READ buttonBreathes NOTIFY viewChanged)
    Q_PROPERTY(bool buttonTappable READ buttonTappable NOTIFY viewChanged)
    Q_PROPERTY(QString ringColour READ ringColour NOTIFY viewChanged)
    Q_PROPERTY(bool hintVisible READ hintVisible NOTIFY viewChanged)
    Q_PROPERTY(QString hintTitle READ hintTitle NOTIFY viewChanged)
    Q_PROPERTY(QString hintText READ hintText NOTIFY viewChanged)
    Q_PROPERTY(QString hintIcon READ hintIcon NOTIFY viewChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY viewChanged)
    Q_PROPERTY(bool errorVisible READ errorVisible NOTIFY viewChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY viewChanged)
    Q_PROPERTY(QString errorActionLabel READ errorActionLabel NOTIFY viewChanged)
    Q_PROPERTY(bool daysCardOn READ daysCardOn NOTIFY viewChanged)

public:
    struct Services {
        std::shared_ptr<ConnectionActions> connection;
        std::shared_ptr<ConnectAccountGate> gate;
        std::shared_ptr<ScreenHost> host;
        VpnDisclosure::StorageSource storage;
        // Starts the survival watchdog's reconnect check without waiting; none: no watchdog.
        std::function<void(ReconnectTrigger)> reconnectAfterKill;
    };

    static constexpr const char* kStorageFailedText = "Не удалось прочитать настройки. Попробуйте ещё раз.";
    static constexpr const char* kNoVpnSettingsText =
        "На этом телефоне нет отдельного экрана VPN. Откройте «Настройки» → «Сеть» → VPN и выберите Veltrix.";

    explicit HomeViewModel(Services services, QObject* parent = nullptr);
    ~HomeViewModel() override;

    const HomeView& view() const { return _view; }
    QString caption() const;
    QString buttonStatus() const;
    QString buttonDisc() const;
    QString buttonCentre() const;
    bool buttonBreathes() const { return _view.button.breathes; }
    bool buttonTappable() const { return _view.button.tappable; }
    QString ringColour() const;
    bool hintVisible() const { return _view.hintTitle.has_value(); }
    QString hintTitle() const;
    QString hintText() const;
    QString hintIcon() const;
    QString statusLine() const;
    bool errorVisible() const { return _view.errorMessage.has_value(); }
    QString errorMessage() const;
    QString errorActionLabel() const;
    bool daysCardOn() const { return _view.daysCardOn; }

    // The button's tap; ignored while it shows its spinner and while an earlier tap's dialogs run.
    Q_INVOKABLE void tapConnect();
    Q_INVOKABLE void runErrorAction();
    // The screen leaves: no flow of it touches the screen or starts anything any more.
    Q_INVOKABLE void leave();
    // The screen shows again after a leave, asking for an account through `gate`.
    void enter(std::shared_ptr<ConnectAccountGate> gate);
    // The window's lifecycle while the screen shows ("resumed", "inactive", "hidden", "paused"):
    // coming back from minimised or hidden asks the survival watchdog whether to reconnect.
    Q_INVOKABLE void lifecycleChanged(const QString& state);

    // The flow behind tapConnect, for tests.
    QCoro::Task<> connectFlow();

signals:
    void viewChanged();

private:
    QCoro::Task<> _runConnect(CancellationToken alive);
    QCoro::Task<> _openVpnSettings(CancellationToken alive);
    void _rebuild(const VpnState& state);

    Services _services;
    HomeView _view;
    Subscription _stateSub;
    CancellationSource _alive;
    bool _left = false;
    bool _connectFlowRunning = false;
    std::optional<TunnelSurvivalWatchdogHost> _watchdog;
};

}  // namespace vx
