#include "app/exceptions/game_domains.h"

namespace vx {

const std::array<std::string_view, 13>& vornGameDomains() {
    static constexpr std::array<std::string_view, 13> kDomains = {
        "vornstars.com",       // the game
        "korrand.com",         // the maker
        "korrandgames.com",    // the maker's games
        "korrand-id.com",      // player accounts
        "korrand.deskhub.io",  // support desk
        "korrand-qa.com",      // testing
        "vornstars.cloud",
        "vornstarsgame.com",
        "vorn-stars.com",
        "korrandcdn.com",
        "korrand-content.com",
        "korrand-static.net",
        "korrandapi.com",
    };
    return kDomains;
}

}  // namespace vx
