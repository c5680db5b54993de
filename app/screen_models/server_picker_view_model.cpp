/*
 * Keeps the server picker's cards in step with the tunnel, the catalog and the session. Each of
 * these notifies the model, which rebuilds its cards from their current state and signals the view
 * only when something differs. Tunnel start and session changes also refresh the catalog, whose
 * own notification then leads to another rebuild. Picking a card and finishing the sign-in run as
 * coroutines that hold a cancellation token and stop after a wait once the picker has left.
 * leave() and enter() form a pair that ends and renews the subscriptions.
 */
#include "app/screen_models/server_picker_view_model.h"

#include <algorithm>

#include <QMetaObject>
#include <QPointer>
#include <QVariantMap>

#include "app/foundation/async/spawn.h"

namespace vx {

ServerPickerViewModel::ServerPickerViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)), _lastStatus(_services.connection->state().connection) {
    _listen();
    _rebuild();
    QPointer<ServerPickerViewModel> self(this);
    QMetaObject::invokeMethod(
        this, [self] { if (self) self->firstFrame(); }, Qt::QueuedConnection);
}

void ServerPickerViewModel::_listen() {
    _vpnSub = _services.connection->listen([this](const VpnState& state) {
        // The earlier status is kept to catch the moment of connecting; further notifications
        // while connected must not refresh the catalog again.
        const ConnectionStatus previous = _lastStatus;
        _lastStatus = state.connection;
        if (state.connection == ConnectionStatus::connected && previous != ConnectionStatus::connected) {
            _refreshIfSignedIn();
        }
        _rebuild();
    });
    _locationsSub = _services.locations->listen([this](const LocationState&) { _rebuild(); });
    _bearerSub = _services.bearer->addListener([this] {
        _rebuild();
        _refreshIfSignedIn();
    });
}

// Suspended flows hold a token of this source, so they learn that the model is gone without
// reading it.
ServerPickerViewModel::~ServerPickerViewModel() { _alive.cancel(); }

void ServerPickerViewModel::leave() {
    _alive.cancel();
    _vpnSub.cancel();
    _locationsSub.cancel();
    _bearerSub.cancel();
}

// Does nothing unless leave() came first, which prevents subscribing twice. A new source is needed
// because the old one stays cancelled, and flows from before the leave stay stopped with it. The
// status is read again because changes were missed while away.
void ServerPickerViewModel::enter() {
    if (!_alive.isCancelled()) return;
    _alive = CancellationSource();
    _lastStatus = _services.connection->state().connection;
    _listen();
    _rebuild();
    _refreshIfSignedIn();
}

void ServerPickerViewModel::firstFrame() { _refreshIfSignedIn(); }

void ServerPickerViewModel::setShown(bool shown) {
    if (_shown == shown) return;
    _shown = shown;
    emit viewChanged();
}

void ServerPickerViewModel::_rebuild() {
    std::vector<LocationCard> cards =
        locationCardsFor(_services.locations->state(), _services.connection->state(), _services.clock->utcNow());
    bool finish = false;
    // The sign-in card is considered only without location cards, and needs loaded settings, a
    // verified account with a valid chat id, and a missing or rejected session.
    if (cards.empty()) {
        if (const std::shared_ptr<UserStorage> storage = _services.loadedStorage ? _services.loadedStorage() : nullptr) {
            const AccountRecord account = storage->account();
            const bool noSession = !_services.bearer->token().has_value() ||
                                   (_services.sessionRejected && _services.sessionRejected());
            finish = account.verified() && isValidChatId(account.chatId()) && noSession;
        }
    }
    // Notifications that alter nothing visible end here, without a signal or new rows.
    if (cards == _cards && finish == _finishSignIn) return;
    _cards = std::move(cards);
    _finishSignIn = finish;
    const QVariantList shown = cardList();
    std::vector<KeyedRowsModel::Row> rows;
    // Five cards give rows "0", "1" and "2", the last with only a "first" card.
    for (qsizetype i = 0; i < shown.size(); i += 2) {
        QVariantMap row{{"first", shown[i]}};
        if (i + 1 < shown.size()) row["second"] = shown[i + 1];
        rows.push_back({std::to_string(i / 2), std::move(row)});
    }
    _rows.show(std::move(rows));
    emit viewChanged();
}

void ServerPickerViewModel::_refreshIfSignedIn() {
    if (_alive.isCancelled() || !_services.bearer->token()) {
        return;
    }
    spawn(_services.locations->refresh(), "picker catalog refresh");
}

QVariantList ServerPickerViewModel::cardList() const {
    QVariantList list;
    for (std::size_t i = 0; i < _cards.size(); ++i) {
        const LocationCard& card = _cards[i];
        QVariantMap map;
        map["locationId"] = QString::fromStdString(card.location.locationId);
        map["flag"] = QString::fromStdString(card.location.flag());
        map["title"] = QString::fromStdString(card.title());
        map["chosen"] = card.chosen;
        map["state"] = static_cast<int>(card.state);
        map["statusLabel"] = QString::fromStdString(card.statusLabel());
        map["labelColour"] = QString::fromStdString(card.labelColour());
        map["spinner"] = card.spinner();
        map["connected"] = card.state == LocationCardState::connected;
        map["dimmed"] = card.state == LocationCardState::unavailable;
        map["tappable"] = card.tappable;
        map["accessibleName"] = QString::fromStdString(card.accessibleName());
        map["objectName"] = QString::fromStdString(card.objectName());
        map["wide"] = _cards.size() % 2 == 1 && i + 1 == _cards.size();
        list.push_back(map);
    }
    return list;
}

void ServerPickerViewModel::pick(const QString& locationId) { spawn(pickFlow(locationId.toStdString()), "picker pick"); }

QCoro::Task<> ServerPickerViewModel::pickFlow(std::string locationId) {
    const auto card = std::find_if(_cards.begin(), _cards.end(),
                                   [&](const LocationCard& c) { return c.location.locationId == locationId; });
    if (_alive.isCancelled() || card == _cards.end() || !card->tappable) {
        co_return;
    }
    // Everything needed after the wait is copied to locals first: the model may be destroyed by
    // then, and a rebuild would invalidate the card iterator.
    const CancellationToken alive = _alive.token();
    const std::shared_ptr<LocationController> locations = _services.locations;
    const std::shared_ptr<ConnectionActions> connection = _services.connection;
    const std::int64_t generation = locations->state().generation;
    // The default location is stored as no choice at all, not under its id.
    const std::optional<std::string> choice =
        card->location.isDefault ? std::nullopt : std::optional<std::string>(locationId);
    co_await locations->choose(choice);
    // An unchanged generation means that the choice did not take effect, so the tunnel is left
    // alone.
    if (alive.isCancelled() || locations->state().generation == generation) {
        co_return;
    }
    co_await connection->applyFullVpnLocationChoice();
}

void ServerPickerViewModel::finishSignIn() { spawn(finishSignInFlow(), "picker finish sign-in"); }

QCoro::Task<> ServerPickerViewModel::finishSignInFlow() {
    if (_alive.isCancelled() || !finishSignInVisible()) {
        co_return;
    }
    const CancellationToken alive = _alive.token();
    const std::shared_ptr<ConnectionActions> connection = _services.connection;
    LoginRequest request;
    request.finishMode = true;
    // Captures the connection instead of the model, so the tunnel can be switched off before the
    // account changes even if the picker is gone.
    request.beforeAccountChange = [connection]() -> QCoro::Task<> { return connection->setMode(VpnMode::off); };
    const std::optional<bool> answer = co_await _services.host->pushLogin(std::move(request));
    // A login closed without an answer is treated like a false one: no refresh follows.
    if (alive.isCancelled() || answer != true) {
        co_return;
    }
    _refreshIfSignedIn();
}

}  // namespace vx
