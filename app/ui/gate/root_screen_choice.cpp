/*
 * Picks the gate's screen from its inputs by a fixed precedence, without keeping any state, and
 * tells which screens belong to links and how each is named.
 */
#include "app/ui/gate/root_screen_choice.h"

namespace vx::ui {

RootScreen chooseRootScreen(const RootGateInputs& inputs) {
    if (inputs.updateRequired) return RootScreen::updateRequired;
    // With a gift and a login link both pending, the gift start wins; the login link shows only
    // once the gift intent is gone, for nothing here uses an input up.
    if (inputs.giftIntent) return RootScreen::giftVpnStart;
    if (inputs.storePassIntent) return RootScreen::storePassStart;
    if (inputs.loginLinkCode) return RootScreen::loginLink;
    switch (inputs.storage) {
        case StorageState::loading:
            return RootScreen::splash;
        // A failed load goes on to home as well, so broken settings do not keep the user on the
        // splash.
        case StorageState::failed:
        case StorageState::loaded:
            break;
    }
    return RootScreen::home;
}

bool askedByLink(RootScreen screen) {
    return screen == RootScreen::giftVpnStart || screen == RootScreen::storePassStart ||
           screen == RootScreen::loginLink;
}

const char* rootScreenName(RootScreen screen) {
    switch (screen) {
        case RootScreen::splash: return "splash";
        case RootScreen::home: return "home";
        case RootScreen::updateRequired: return "updateRequired";
        case RootScreen::giftVpnStart: return "giftVpnStart";
        case RootScreen::storePassStart: return "storePassStart";
        case RootScreen::loginLink: return "loginLink";
    }
    return "home";
}

}  // namespace vx::ui
