#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/app_engine.h"

class QQuickWindow;

namespace vx::engine { class TaskRunner; }

namespace vx::runner {

// The one top-level window: hosts the engine's view, registers the native channels and appears
// with the application's first frame.
class MainWindow {
public:
    MainWindow(vx::engine::EngineProject project, std::shared_ptr<vx::engine::TaskRunner> uiRunner,
               std::shared_ptr<vx::engine::TaskRunner> platformRunner);
    ~MainWindow();

    bool open(const std::string& title, std::string& error);
    void close();

private:
    void runOnPlatformThread(const std::function<void()>& work);

    std::shared_ptr<vx::engine::TaskRunner> platformRunner_;
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<vx::engine::AppEngine> engine_;
};

} // namespace vx::runner
