/*
 * Works out what the home screen shows from one VpnState, with no state of its own. homeViewFor
 * first settles the mode and caption, then the button, and hands the caption to accessVsTunnelCard
 * so that the hint names the button as the user sees it. The status line and the error are added
 * on top.
 */
#include "app/screen_models/home_view.h"

#include "app/foundation/text/bounded_text.h"

namespace vx {

std::optional<HintCard> accessVsTunnelCard(ConnectionStatus status, VpnMode mode, const std::string& caption,
                                           bool errorPresent) {
    // An error or a connection under way has its own message on the screen, so no hint competes
    // with it.
    if (errorPresent || status == ConnectionStatus::connecting) {
        return std::nullopt;
    }
    if (status == ConnectionStatus::connected || status == ConnectionStatus::reconnecting) {
        if (mode == VpnMode::gamingFirst) {
            return std::nullopt;
        }
        return HintCard{"gamepad", "Smart Routing включён",
                        "Smart ускоряет игру, обычный интернет идёт мимо VPN. Для YouTube и сайтов выберите Full VPN в "
                        "разделе «РЕЖИМ БОЯ»."};
    }
    std::string text;
    // Compared by the full caption text. Any other caption is quoted as it stands, so the hint
    // still names the right button if the wording changes.
    if (caption == "ЗАПУСТИТЬ FULL VPN") {
        text = "Чтобы интернет и YouTube шли через VPN, нажмите «ЗАПУСТИТЬ FULL VPN».";
    } else if (caption == "ВЫБЕРИТЕ РЕЖИМ") {
        text = "Выберите режим в разделе «РЕЖИМ БОЯ».";
    } else {
        text = "Чтобы подключиться, нажмите «" + caption + "».";
    }
    return HintCard{"shield", "VPN не подключён", std::move(text)};
}

HomeView homeViewFor(const VpnState& state) {
    HomeView view;
    const ConnectionStatus status = state.connection;
    // Only a tunnel that is up or coming up shows its own mode; otherwise the home mode is shown.
    const bool underWay = status == ConnectionStatus::connected || status == ConnectionStatus::connecting;
    view.shownMode = underWay ? state.mode : HomeView::kHomeMode;
    view.caption = ctaLabelFor(status, view.shownMode);
    // Only the button's look changes: a connected tunnel with unverified traffic looks like
    // reconnecting, while the caption, hint and days card still follow the real status.
    view.buttonStatus =
        status == ConnectionStatus::connected && state.trafficUnverified ? ConnectionStatus::reconnecting : status;
    view.button = connectButtonLook(view.buttonStatus, view.shownMode);
    if (const auto card = accessVsTunnelCard(status, HomeView::kHomeMode, view.caption, state.errorMessage.has_value())) {
        view.hintTitle = card->title;
        view.hintText = card->text;
        view.hintIcon = card->icon;
    }
    if (status == ConnectionStatus::connecting) {
        if (state.mode == VpnMode::gamingFirst) {
            view.statusLine = state.trafficUnverified ? "Туннель поднят — проверяем, что трафик идёт"
                                                      : "Full VPN подключается — это может занять до 40 секунд";
        } else {
            view.statusLine = "Подключаем…";
        }
    }
    if (state.errorMessage) {
        // The native host's and the backend's texts arrive as they are.
        view.errorMessage = boundedText(*state.errorMessage, text_bounds::kLine);
        // Read only together with a message, so an action without one gives no label.
        switch (state.errorAction) {
            case VpnErrorAction::grantVpnPermission:
                view.errorActionLabel = "Разрешить VPN";
                break;
            case VpnErrorAction::openVpnSettings:
                view.errorActionLabel = "Открыть настройки VPN";
                break;
            case VpnErrorAction::none:
                break;
        }
    }
    view.daysCardOn = status == ConnectionStatus::connected;
    return view;
}

}  // namespace vx
