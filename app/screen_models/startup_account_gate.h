#pragma once

#include <functional>
#include <memory>

#include "app/connection/state/startup_state.h"
#include "app/foundation/async/cancellation.h"
#include "app/foundation/time/clock.h"
#include "app/screen_models/account_gate.h"
#include "app/screen_models/screen_host.h"
#include "app/settings/user_storage.h"

namespace vx {

// The account gate over the start-up verdict: a linked or offline device goes on at once; any
// other explains why an account is needed and offers the personal cabinet, and resumes only when
// the user comes back within 10 minutes with the device linked and the caller still wanting it.
// Any doubt answers false; it never shows an error of its own.
class StartupAccountGate final : public AccountGate {
public:
    static constexpr std::chrono::seconds kResumeWindow{600};

    struct Services {
        std::function<AppStartupState()> verdict;
        std::shared_ptr<ScreenHost> host;
        std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage;
        std::shared_ptr<Clock> clock;
        // The calling screen.
        CancellationToken alive;
    };

    explicit StartupAccountGate(Services services) : _services(std::move(services)) {}

    QCoro::Task<bool> ensureLinked(std::function<bool()> resumeWhile) override;

private:
    Services _services;
};

}  // namespace vx
