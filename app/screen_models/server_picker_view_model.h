#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>

#include "app/foundation/async/cancellation.h"
#include "app/foundation/async/subscription.h"
#include "app/foundation/time/clock.h"
#include "app/locations/location_controller.h"
#include "app/screen_models/connection_actions.h"
#include "app/screen_models/keyed_rows_model.h"
#include "app/screen_models/location_card.h"
#include "app/screen_models/screen_host.h"
#include "app/settings/session_bearer.h"
#include "app/settings/user_storage.h"

namespace vx {

// The Full VPN server picker of the home screen: a card per offered location, or the card that
// leads to finishing the sign-in when the catalog is empty for want of a session. Keeps the
// catalog fresh: after its first frame, on every session change, after a finished sign-in and
// whenever the tunnel comes up.
class ServerPickerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY viewChanged)
    Q_PROPERTY(bool pickerVisible READ pickerVisible NOTIFY viewChanged)
    Q_PROPERTY(bool finishSignInVisible READ finishSignInVisible NOTIFY viewChanged)
    Q_PROPERTY(QVariantList cards READ cardList NOTIFY viewChanged)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)
    Q_PROPERTY(int cardCount READ cardCount NOTIFY viewChanged)

public:
    struct Services {
        std::shared_ptr<LocationController> locations;
        std::shared_ptr<ConnectionActions> connection;
        std::shared_ptr<SessionBearer> bearer;
        // The loaded settings, or null while they load.
        std::function<std::shared_ptr<UserStorage>()> loadedStorage;
        std::function<bool()> sessionRejected;
        std::shared_ptr<ScreenHost> host;
        std::shared_ptr<Clock> clock;
    };

    static constexpr const char* kCaption = "Сервер Full VPN";
    static constexpr const char* kFinishText = "Чтобы выбрать сервер, завершите вход. VPN продолжит работать.";
    static constexpr const char* kFinishAction = "Завершить вход";
    static constexpr const char* kFinishAccessible = "Чтобы выбрать сервер, завершите вход: Завершить вход";

    explicit ServerPickerViewModel(Services services, QObject* parent = nullptr);
    ~ServerPickerViewModel() override;

    bool shown() const { return _shown; }
    void setShown(bool shown);
    bool pickerVisible() const { return _shown && !_cards.empty(); }
    bool finishSignInVisible() const { return _shown && _cards.empty() && _finishSignIn; }
    const std::vector<LocationCard>& cards() const { return _cards; }
    // One map per card: locationId, flag, title, chosen, state, statusLabel, labelColour, spinner,
    // tappable, accessibleName, objectName, wide (alone in the last row).
    QVariantList cardList() const;
    // The cards two a row, as the picker lays them out: each row's `first` and `second` card
    // (none beside the last card of an odd count). Rows are told apart by their place, so a
    // change of a location's card changes its row alone.
    KeyedRowsModel* rows() { return &_rows; }
    int cardCount() const { return static_cast<int>(_cards.size()); }

    // Runs the card's pick when the card may be tapped.
    Q_INVOKABLE void pick(const QString& locationId);
    Q_INVOKABLE void finishSignIn();
    Q_INVOKABLE void leave();
    // Shows again after a leave: follows the state again and refreshes.
    void enter();

    // The flows, for tests.
    QCoro::Task<> pickFlow(std::string locationId);
    QCoro::Task<> finishSignInFlow();
    // The refresh after the first frame; runs by itself once the event loop turns.
    void firstFrame();

signals:
    void viewChanged();

private:
    void _listen();
    void _rebuild();
    void _refreshIfSignedIn();

    Services _services;
    bool _shown = true;
    std::vector<LocationCard> _cards;
    KeyedRowsModel _rows;
    bool _finishSignIn = false;
    ConnectionStatus _lastStatus;
    Subscription _locationsSub;
    Subscription _vpnSub;
    Subscription _bearerSub;
    CancellationSource _alive;
};

}  // namespace vx
