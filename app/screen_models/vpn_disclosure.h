#pragma once

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>
#include <QLocale>

#include "app/foundation/async/cancellation.h"
#include "app/screen_models/screen_host.h"
#include "app/settings/user_storage.h"

namespace vx {

// The one-time VPN disclosure before the first connection.
class VpnDisclosure {
public:
    using StorageSource = std::function<QCoro::Task<std::shared_ptr<UserStorage>>()>;

    // True when the user has accepted, now or before; the acceptance is stored once. False when the
    // screen (`alive`) went away before the dialog or the user declined. Fails when the settings
    // cannot be read or the acceptance cannot be stored; no dialog shows on a read failure.
    static QCoro::Task<bool> ensureAccepted(StorageSource storage, CancellationToken alive, std::shared_ptr<ScreenHost> host,
                                            QLocale locale = QLocale::system());
};

}  // namespace vx
