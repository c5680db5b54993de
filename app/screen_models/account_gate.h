#pragma once

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

#include "app/foundation/async/cancellation.h"
#include "app/providers/provider_container.h"
#include "app/screen_models/screen_host.h"

namespace vx {

// What the connect flow asks before it goes on: is the device linked to an account (or may it go
// on without)? `resumeWhile` is asked, when the user comes back from signing in, whether the
// caller still wants its action.
class ConnectAccountGate {
public:
    virtual ~ConnectAccountGate() = default;
    virtual QCoro::Task<bool> ensureLinked(std::function<bool()> resumeWhile) = 0;
};

// The account gate of the application for a screen: its dialog and cabinet through `host`, the
// screen mounted while `alive` is not cancelled.
std::shared_ptr<ConnectAccountGate> accountGateFor(ProviderContainer& container, std::shared_ptr<ScreenHost> host,
                                                   CancellationToken alive);

}  // namespace vx
