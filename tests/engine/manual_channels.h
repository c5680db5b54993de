#pragma once

#include <memory>

#include "engine/manual_task_runner.h"
#include "engine/messenger.h"

namespace vx::engine::test {

// Runs both runners until neither has anything left, also once the messenger that used them is gone.
inline void runAll(ManualTaskRunner& ui, ManualTaskRunner& platform) {
    while (ui.runUntilIdle() + platform.runUntilIdle() > 0) {
    }
}

// Both ends on runners that the test drives, so every hop is visible and nothing races.
struct ManualChannels {
    std::shared_ptr<ManualTaskRunner> ui = std::make_shared<ManualTaskRunner>();
    std::shared_ptr<ManualTaskRunner> platform = std::make_shared<ManualTaskRunner>();
    Messenger messenger{ui, platform};

    BinaryMessenger& app() { return messenger.appSide(); }
    BinaryMessenger& host() { return messenger.platformSide(); }

    void runAll() { test::runAll(*ui, *platform); }
};

} // namespace vx::engine::test
