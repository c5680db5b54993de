/*
 * Builds the starting update status, holds the current one in a provider and decides which links
 * may be opened.
 */
#include "app/account/update_status.h"

#include <QUrl>

#include "app/foundation/version/app_version.h"

namespace vx {

UpdateStatus UpdateStatus::initial() {
    UpdateStatus status;
    status.current = std::string(kAppVersion);
    return status;
}

bool isOpenableUpdateLink(std::string_view link) {
    // Strict mode refuses malformed text instead of repairing it; user info before the host is
    // refused too.
    const QUrl url(QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size())), QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && url.userInfo().isEmpty();
}

const StateProvider<UpdateStatus> updateStatusProvider{[](const ProviderRef&) { return UpdateStatus::initial(); }};

}  // namespace vx
