#pragma once

#include <memory>
#include <string>

#include <QCoro/QCoroTask>

#include "app/screen_models/screen_host.h"

namespace vx {

// Opens the address through the host; when nothing took it (no browser, an address that does not
// parse) and the screen is still shown (`alive`, when given), says `refused` in a snack bar.
QCoro::Task<> openLinkOrSayRefused(std::shared_ptr<ScreenHost> host, std::string address, std::string refused,
                                   std::shared_ptr<bool> alive = nullptr);

}  // namespace vx
