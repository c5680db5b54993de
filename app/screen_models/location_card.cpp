/*
 * Derives the server picker's cards from the location state and the VPN state. locationCardsFor
 * first settles which location is connected, which is chosen and which the current attempt goes
 * to, then gives each offered location one state by a fixed order of precedence. The card's
 * methods turn that state into its label, colour word and spinner.
 */
#include "app/screen_models/location_card.h"

#include "app/foundation/text/bounded_text.h"
#include "app/locations/location_choice.h"

namespace vx {

std::string LocationCard::statusLabel() const {
    switch (state) {
        case LocationCardState::idle:
            return "Выбрать";
        case LocationCardState::selected:
            return "Выбрано";
        case LocationCardState::connecting:
            return "Подключаемся…";
        case LocationCardState::checking:
            return "Проверяем трафик…";
        case LocationCardState::connected:
            return "Подключено";
        case LocationCardState::recovering:
            return "Восстанавливаем…";
        case LocationCardState::unavailable:
            break;
    }
    // Reached by the unavailable state, which leaves the switch with a break.
    return "Сейчас недоступен";
}

std::string LocationCard::labelColour() const {
    switch (state) {
        case LocationCardState::selected:
            return "cyan";
        case LocationCardState::connecting:
            return "gold";
        case LocationCardState::checking:
        case LocationCardState::recovering:
            return "amber";
        case LocationCardState::connected:
            return "green";
        case LocationCardState::idle:
        case LocationCardState::unavailable:
            break;
    }
    return "dim";
}

bool LocationCard::spinner() const {
    return state == LocationCardState::connecting || state == LocationCardState::checking ||
           state == LocationCardState::recovering;
}

std::string LocationCard::title() const { return boundedText(location.title(), text_bounds::kName); }

std::string LocationCard::accessibleName() const { return title() + ": " + statusLabel(); }

std::string LocationCard::objectName() const { return "fullvpn_server_" + location.locationId; }

std::vector<LocationCard> locationCardsFor(const LocationState& locations, const VpnState& vpn,
                                           VpnLocationCatalog::TimePoint now) {
    const ConnectionStatus status = vpn.connection;
    const bool fullVpnMode = vpn.mode == VpnMode::gamingFirst;
    // While Full VPN is connecting or reconnecting no card can be tapped. In another mode these
    // statuses do not block the picker.
    const bool busy =
        fullVpnMode && (status == ConnectionStatus::connecting || status == ConnectionStatus::reconnecting);
    std::optional<std::string> connectedId;
    // In the other cases the id stays empty, and an empty optional equals no location id, so no
    // card takes the connected branch below.
    if (fullVpnMode && (status == ConnectionStatus::connected || status == ConnectionStatus::reconnecting)) {
        connectedId = locations.connectedLocationId();
    }
    const VpnLocation* chosenLocation = locations.chosenLocation();
    const std::optional<std::string> chosenId =
        chosenLocation ? std::optional<std::string>(chosenLocation->locationId) : std::nullopt;
    // The progress is that of the attempt under way; a choice it does not go to waits its turn.
    std::optional<std::string> attemptId = chosenId;
    // A real location id is used as it is; the default route marker stands for the default
    // location. Without an attempt location the chosen one remains. If the marker is set but no
    // default exists, no card shows connecting progress.
    if (vpn.attemptLocation && *vpn.attemptLocation != kDefaultRouteMarker) {
        attemptId = vpn.attemptLocation;
    } else if (vpn.attemptLocation) {
        const VpnLocation* fallback = locations.defaultLocation();
        attemptId = fallback ? std::optional<std::string>(fallback->locationId) : std::nullopt;
    }

    std::vector<LocationCard> cards;
    for (const VpnLocation& location : locations.offered(now)) {
        LocationCard card;
        card.location = location;
        card.chosen = chosenId == location.locationId;
        // The default location can be picked even while it is marked unavailable.
        const bool offerable = location.available || location.isDefault;
        // Checked before availability, so a connected location that becomes unavailable still
        // shows its connection. Connected with unverified traffic shows as checking, and
        // reconnecting shows as recovering.
        if (connectedId == location.locationId) {
            if (status == ConnectionStatus::reconnecting) {
                card.state = LocationCardState::recovering;
            } else if (status == ConnectionStatus::connected && !vpn.trafficUnverified) {
                card.state = LocationCardState::connected;
            } else {
                card.state = LocationCardState::checking;
            }
        } else if (attemptId == location.locationId && fullVpnMode && status == ConnectionStatus::connecting) {
            // If the attempt goes to B while A is chosen, B shows the progress and an available A
            // shows as selected.
            card.state = vpn.trafficUnverified ? LocationCardState::checking : LocationCardState::connecting;
        } else if (!offerable) {
            card.state = LocationCardState::unavailable;
        } else {
            card.state = card.chosen ? LocationCardState::selected : LocationCardState::idle;
        }
        // The chosen card takes no tap because picking it again would change nothing. While
        // connected, the other offerable cards stay tappable.
        card.tappable = !busy && offerable && !card.chosen;
        cards.push_back(std::move(card));
    }
    return cards;
}

}  // namespace vx
