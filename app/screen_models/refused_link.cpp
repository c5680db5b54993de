/*
 * Asks the host to open a link and tells the user when that did not work, treating an exception
 * and a false answer alike.
 */
#include "app/screen_models/refused_link.h"

#include "app/foundation/async/outcome.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"

namespace vx {

QCoro::Task<> openLinkOrSayRefused(std::shared_ptr<ScreenHost> host, std::string address, std::string refused,
                                   std::shared_ptr<bool> alive) {
    Outcome<bool> opened = co_await settle(host->openLink(std::move(address)));
    if (opened.failed()) logLine(log_tags::kScreensV1, "link: open: " + describeException(opened.error()));
    // Comes after the logging, so a failed launch is logged even when the screen is gone and no
    // snack may appear.
    if (alive && !*alive) co_return;
    if (opened.failed() || !opened.take()) host->snack(std::move(refused));
}

}  // namespace vx
