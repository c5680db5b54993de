// The application's entry, called by the engine on the UI thread once the window exists.

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "app/foundation/log/log.h"
#include "contract/core_channel.h"
#include "engine/app_loader.h"
#include "engine/method_channel.h"

namespace {

constexpr const char* kBootTag = "boot.v1";

class Application {
public:
    explicit Application(const vx::engine::AppContext& context)
        : window_(static_cast<QQuickWindow*>(context.view)),
          coreChannel_(*context.messenger, std::string(vx::contract::core::kChannel)) {}

    ~Application() {
        delete root_;
        qml_.reset();
    }

    bool start() {
        qml_ = std::make_unique<QQmlEngine>();
        qml_->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(qml_.get(),
                                QUrl(QStringLiteral("qrc:/Veltrix/screens/placeholder/PlaceholderPage.qml")));
        QObject* object = component.beginCreate(qml_->rootContext());
        root_ = qobject_cast<QQuickItem*>(object);
        if (!root_) {
            vx::logLine(kBootTag, "page failed: " + component.errorString().toStdString());
            delete object;
            return false;
        }
        root_->setParentItem(window_->contentItem());
        component.completeCreate();

        QPointer<QQuickItem> root = root_;
        coreChannel_.invokeMethod(std::string(vx::contract::core::kPrepare), {}, [root](vx::engine::MethodOutcome outcome) {
            const bool ready = outcome.ok() && outcome.value.isBool() && outcome.value.as<bool>();
            vx::logLine(kBootTag, std::string("core channel prepare=") + (ready ? "true" : "false"));
            if (root) root->setProperty("coreAnswer", ready ? QStringLiteral("ready") : QString());
        });
        return true;
    }

private:
    QQuickWindow* window_;
    vx::engine::MethodChannel coreChannel_;
    std::unique_ptr<QQmlEngine> qml_;
    QQuickItem* root_ = nullptr;
};

std::unique_ptr<Application> g_application;

} // namespace

extern "C" __attribute__((visibility("default"))) int vx_app_main(const vx::engine::AppContext* context) {
    if (!context || !context->messenger || !context->view) return 2;
    g_application = std::make_unique<Application>(*context);
    return g_application->start() ? 0 : 1;
}

extern "C" __attribute__((visibility("default"))) void vx_app_shutdown() { g_application.reset(); }
