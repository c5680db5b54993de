#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app_loader.h"

namespace vx::engine {

class BinaryMessenger;
class Messenger;
class TaskRunner;

// The engine project: the "data" folder beside the executable, holding the assets and the
// compiled application.
struct EngineProject {
    std::filesystem::path dataDir;
    std::vector<std::string> arguments;

#ifdef _WIN32
    std::filesystem::path appLibrary() const { return dataDir / "app.so"; }
#else
    std::filesystem::path appLibrary() const { return dataDir / "libapp.so"; }
#endif
    std::filesystem::path assetsDir() const { return dataDir / "assets"; }
};

// Runs the application: owns the messenger between the two runners and the loaded library.
class AppEngine {
public:
    AppEngine(EngineProject project, std::shared_ptr<TaskRunner> uiRunner,
              std::shared_ptr<TaskRunner> platformRunner);
    ~AppEngine();
    AppEngine(const AppEngine&) = delete;
    AppEngine& operator=(const AppEngine&) = delete;

    // Loads the application and runs its entry with the given view. Call on the UI runner's thread.
    bool start(void* view, std::string& error);

    // The native host's end of the channels.
    BinaryMessenger& messenger();

    // Lets the application release its objects, then closes the channels. Idempotent.
    void shutdown();

private:
    EngineProject project_;
    std::unique_ptr<Messenger> messenger_;
    std::unique_ptr<AppLibrary> library_;
    std::unique_ptr<AppContext> context_;
    bool shutDown_ = false;
};

} // namespace vx::engine
