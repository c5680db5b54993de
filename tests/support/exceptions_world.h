#pragma once
// The exceptions screen's model over the real exceptions controller and runtime, an in-memory
// store and a tunnel that stays disconnected, its stored settings holding a given number of own
// sites and programs (every program file present). For the screen's tests and its benchmark.

#include <memory>
#include <string>

#include "app/exceptions_runtime/vpn_exceptions_controller.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/clock.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/screen_models/controller_exceptions_source.h"
#include "app/screen_models/exceptions_screen_model.h"
#include "app/settings/user_storage.h"
#include "tests/support/screen_fakes.h"

namespace vx::test {

class ExceptionsWorld {
public:
    // On a virtual clock the world's own steps run by advancing it, on a real one by waiting.
    ExceptionsWorld(std::shared_ptr<Clock> clock, int sites, int programs);

    static std::string siteDomain(int index);
    static std::string programPath(int index);

    ExceptionsScreenModel& model() { return *_model; }
    VpnExceptionsController& controller() { return *_controller; }
    VpnExceptionsRuntime& runtime() { return *_runtime; }
    std::shared_ptr<FakeHost> host() const { return _host; }

    // Runs `task` to its end on the world's clock.
    template <typename T>
    T run(QCoro::Task<T>&& task) {
        if (const auto virtualClock = std::dynamic_pointer_cast<VirtualClock>(_clock)) {
            return syncWait(*virtualClock, std::move(task));
        }
        return syncWait(std::move(task));
    }

private:
    std::shared_ptr<Clock> _clock;
    std::shared_ptr<UserStorage> _storage;
    std::shared_ptr<VpnExceptionsRuntime> _runtime;
    std::shared_ptr<VpnExceptionsController> _controller;
    std::shared_ptr<ControllerExceptionsSource> _source;
    std::shared_ptr<FakeHost> _host = std::make_shared<FakeHost>();
    std::unique_ptr<ExceptionsScreenModel> _model;
};

}  // namespace vx::test
