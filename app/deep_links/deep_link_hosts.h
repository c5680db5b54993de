#pragma once

#include <string>

namespace vx {

// Hosts of the web links the application accepts, lower case. Defaults from the build's endpoint set.
struct DeepLinkHosts {
    std::string site;   // the product's web site
    std::string pay;    // its payment sub-domain
    std::string store;  // the game maker's official web store

    static DeepLinkHosts defaults();
};

}  // namespace vx
