/*
 * Starts one application library and connects it to the embedder. start() opens the library, fills
 * a context with the messenger's app side and runs the entry, while messenger() hands out the
 * platform side. shutdown() does its work once, whether it is called directly or by the
 * destructor.
 */
#include "engine/app_engine.h"

#include "engine/messenger.h"

namespace vx::engine {

AppEngine::AppEngine(EngineProject project, std::shared_ptr<TaskRunner> uiRunner,
                     std::shared_ptr<TaskRunner> platformRunner)
    : project_(std::move(project)),
      messenger_(std::make_unique<Messenger>(std::move(uiRunner), std::move(platformRunner))) {}

AppEngine::~AppEngine() { shutdown(); }

bool AppEngine::start(void* view, std::string& error) {
    if (library_) {
        error = "application already started";
        return false;
    }
    // A failed open leaves library_ null, so start() may be tried again; after a failed entry it
    // stays set and a second start is refused.
    library_ = AppLibrary::open(project_.appLibrary(), error);
    if (!library_) return false;
    context_ = std::make_unique<AppContext>();
    context_->messenger = &messenger_->appSide();
    context_->arguments = project_.arguments;
    context_->view = view;
    context_->assetsDir = project_.assetsDir();
    const int rc = library_->entry()(context_.get());
    if (rc != 0) {
        error = "application entry failed with " + std::to_string(rc);
        return false;
    }
    return true;
}

BinaryMessenger& AppEngine::messenger() { return messenger_->platformSide(); }

void AppEngine::shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // The application goes first, while the messenger still accepts what it sends. The shutdown
    // function is optional, so its pointer is tested before the call.
    if (library_ && library_->shutdown()) library_->shutdown()();
    messenger_->shutdown();
}

} // namespace vx::engine
