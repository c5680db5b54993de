// The application's entry, called by the engine on the UI thread once the window exists: the
// composition root of every service, the shell and the start-up gate.

#include <QDir>
#include <QSslCertificate>
#include <QFontDatabase>
#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/account/app_version.h"
#include "app/account/update_checker.h"
#include "app/backend/backend_providers.h"
#include "app/connection/cues/audio_manager.h"
#include "app/connection/cues/snack_bar_messenger.h"
#include "app/core_client/vpn_core.h"
#include "app/deep_links/deep_link_service.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/log.h"
#include "app/foundation/version/app_version.h"
#include "app/providers/app_messenger_provider.h"
#include "app/providers/clock_provider.h"
#include "app/providers/provider_container.h"
#include "app/ui/gate/gate_in_front.h"
#include "app/ui/gate/root_gate.h"
#include "app/ui/gate/root_gate_watcher.h"
#include "app/ui/screens/main_road_screens.h"
#include "app/ui/screens/side_screens.h"
#include "app/ui/shell/app_root.h"
#include "app/ui/shell/channel_deep_link_source.h"
#include "app/ui/shell/compiled_qml.h"
#include "app/ui/shell/file_picker_program_dialog.h"
#include "app/ui/shell/quick_file_picker.h"
#include "app/ui/shell/shell_services.h"
#include "app/ui/sound/qt_sound_player.h"
#include "bounded_input/bounded_file.h"
#include "engine/app_loader.h"
#include "engine/utf8_path.h"
#include "veltrix/endpoints.h"

namespace {

constexpr const char* kBootTag = "boot.v1";

// The packaged fonts: the two roles' families and the icon font.
void loadFonts(const std::filesystem::path& assetsDir) {
    const QDir folder(QString::fromStdString(vx::engine::utf8FromPath(assetsDir / "fonts")));
    const QStringList files = folder.entryList({QStringLiteral("*.ttf")}, QDir::Files);
    if (files.isEmpty()) vx::logLine(kBootTag, "no packaged fonts in " + folder.path().toStdString());
    // Read as every file is (bounded, never waiting on what lies there) and handed over as bytes.
    constexpr std::uintmax_t kMaxFontBytes = 32u << 20;
    // The system's fonts are listed first: a family that is also installed there (the icon font is,
    // as WOFF2 on some systems) is then drawn from the file registered here, not from the system's
    // copy, which would be decoded at the first frame.
    QFontDatabase::families();
    for (const QString& file : files) {
        const vx::BoundedFile read = vx::readBoundedFile(assetsDir / "fonts" / vx::engine::pathFromUtf8(file.toStdString()), kMaxFontBytes);
        if (read.status != vx::BoundedFile::Status::read ||
            QFontDatabase::addApplicationFontFromData(QByteArray::fromStdString(read.bytes)) < 0) {
            vx::logLine(kBootTag, "font failed to load: " + file.toStdString());
        }
    }
}

// The sandbox's CA, trusted by this run only, and the API's address when a run moves it off its
// default port: named by the run command or a test, read only by a build that talks to the
// sandbox's endpoints; a production build never looks.
void useSandboxTransport(vx::ProviderContainer& container) {
#if VX_ENDPOINT_SET_IS_SANDBOX
    const char* file = std::getenv("VX_SANDBOX_CA");
    const char* address = std::getenv("VX_SANDBOX_API");
    QList<QSslCertificate> roots;
    if (file && *file) {
        constexpr std::uintmax_t kMaxCaBytes = 1u << 20;
        const vx::BoundedFile read = vx::readBoundedFile(std::filesystem::path(file), kMaxCaBytes);
        if (read.status == vx::BoundedFile::Status::read) roots = QSslCertificate::fromData(QByteArray::fromStdString(read.bytes));
        if (roots.isEmpty()) vx::logLine(kBootTag, std::string("the sandbox CA could not be read from ") + file);
    }
    vx::ApiEndpoints endpoints = vx::ApiEndpoints::defaults();
    if (address && *address) {
        const QUrl main(QString::fromLocal8Bit(address));
        if (main.isValid() && main.scheme() == QStringLiteral("https") && main.host() == QStringLiteral("127.0.0.1")) {
            endpoints.mainAddress = main;
        } else {
            vx::logLine(kBootTag, std::string("the sandbox API address is not https on 127.0.0.1: ") + address);
        }
    }
    if (roots.isEmpty() && endpoints.mainAddress == vx::ApiEndpoints::defaults().mainAddress) return;
    container.overrideWith(vx::sessionTransportProvider, [roots, endpoints](const vx::ProviderRef& ref) {
        auto http = std::make_shared<vx::HttpEnvironment>(ref.read(vx::clockProvider), roots);
        vx::shutDownWithContainer(ref, http);
        return vx::SessionTransport{std::move(http), endpoints};
    });
#else
    (void)container;
#endif
}

// A plain version for this run's update check, so that a sandbox run can show the update banner
// and the update-required screen, which this build's own suffixed version never meets. Read only
// by a build that talks to the sandbox's endpoints, and said in the log when taken.
void useSandboxVersion(vx::ProviderContainer& container) {
#if VX_ENDPOINT_SET_IS_SANDBOX
    const char* version = std::getenv("VX_SANDBOX_APP_VERSION");
    if (!version || !*version) return;
    if (!vx::AppVersion::parse(version)) {
        vx::logLine(kBootTag, std::string("VX_SANDBOX_APP_VERSION is not a plain version (three numbers): ") + version +
                                  ", so the update check keeps " + std::string(vx::kAppVersion));
        return;
    }
    vx::logLine(kBootTag, std::string("the update check takes ") + version +
                              " as this program's version (VX_SANDBOX_APP_VERSION)");
    container.overrideWith(vx::updateCheckVersionProvider,
                           [text = std::string(version)](const vx::ProviderRef&) { return text; });
#else
    (void)container;
#endif
}

class Application {
public:
    explicit Application(const vx::engine::AppContext& context)
        : _window(static_cast<QQuickWindow*>(context.view)),
          _messenger(context.messenger),
          _arguments(context.arguments),
          _assets(context.assetsDir) {}

    ~Application() {
        // Requests in flight end first, while everything they report to still exists, and the
        // network manager with its thread goes before the toolkit's application object.
        if (_container && _container->contains(vx::sessionTransportProvider)) {
            _container->read(vx::sessionTransportProvider).http->shutdown();
        }
        delete _root;
        // The toolkit gives the window objects of its own making (the file dialog behind the
        // picker): they go now, with their engine and while the window still draws. Left to go
        // with the window, they would outlive its scene graph and leave their textures behind.
        std::vector<QPointer<QObject>> made;
        for (QObject* child : _window->children()) {
            if (_qml && qmlEngine(child) == _qml.get()) made.emplace_back(child);
        }
        for (const QPointer<QObject>& child : made) delete child.data();
        _qml.reset();
        _screens.reset();
        _sideScreens.reset();
        _appRoot.reset();
        _watcher.reset();
        _gateInFront.reset();
        _gate.reset();
        _deepLinks.reset();
        _services.reset();
        _snackBars.reset();
        _container.reset();
    }

    bool start() {
        // One supported locale and no translations: the toolkit's own texts stay English.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        loadFonts(_assets);
        vx::AudioManager::instance()->setPlayerFactory(vx::qtSoundPlayers(_assets));

        _container = std::make_unique<vx::ProviderContainer>();
        vx::engine::BinaryMessenger* messenger = _messenger;
        _container->overrideWith(vx::appMessengerProvider,
                                 [messenger](const vx::ProviderRef&) -> vx::engine::BinaryMessenger* { return messenger; });
        useSandboxTransport(*_container);
        useSandboxVersion(*_container);
        const std::vector<std::string> arguments = _arguments;
        _container->overrideWith(vx::deepLinkSourceProvider,
                                 [messenger, arguments](const vx::ProviderRef&) -> std::shared_ptr<vx::DeepLinkSource> {
                                     return std::make_shared<vx::ui::ChannelDeepLinkSource>(*messenger, arguments);
                                 });
        vx::ui::installProgramFileDialog(*_container);

        _services = std::make_unique<vx::ui::ShellServices>(_container->read(vx::clockProvider));
        _snackBars = std::make_shared<vx::ui::SnackBarHostMessenger>(&_services->snackBars());
        _container->read(vx::scaffoldMessengerKeyProvider)->attach(_snackBars);
        auto audio = _container->read(vx::audioManagerProvider);
        _services->sound().setButtonTap([audio] { vx::spawn(audio->playButtonTap(), "button tap sound"); });

        _gate = std::make_unique<vx::ui::RootGate>();
        _appRoot = std::make_unique<vx::ui::AppRoot>(*_container);
        vx::ProviderContainer* container = _container.get();
        _appRoot->setShellHooks(
            [container] { vx::spawn(container->read(vx::updateCheckerProvider)->start(), "update checks"); },
            [container] {
                try {
                    container->read(vx::updateCheckerProvider)->dispose();
                } catch (...) {
                    // Stopping the checks may fail with the rest of the application going; nothing depends on it.
                    vx::logLine(kBootTag, "the update checks could not be stopped");
                }
            });

        vx::ui::KeepCompiledQmlOffDisk();
        _qml = std::make_unique<QQmlEngine>();
        _qml->addImportPath(QStringLiteral("qrc:/"));
        QQmlEngine* engine = _qml.get();
        QQuickWindow* window = _window;
        _container->overrideWith(vx::ui::filePickerProvider,
                                 [engine, window](const vx::ProviderRef&) -> std::shared_ptr<vx::ui::FilePicker> {
                                     return std::make_shared<vx::ui::QuickFilePicker>(engine, window);
                                 });
        _services->install(*_qml);
        _services->presses().watch(_window);
        _services->addSingleton("Gate", _gate.get());
        _services->addSingleton("Root", _appRoot.get());
        _screens = std::make_unique<vx::ui::MainRoadScreens>(*_container, *_services, *_gate);
        _gateInFront = std::make_unique<vx::ui::GateInFront>(*_gate, _services->navigator());
        _sideScreens = vx::ui::SideScreens::over(*_container, *_services);
        _services->addSingleton("SideScreens", _sideScreens.get());

        QQmlComponent component(_qml.get(), QUrl(QStringLiteral("qrc:/Veltrix/shell/Main.qml")));
        QObject* object = component.beginCreate(_qml->rootContext());
        _root = qobject_cast<QQuickItem*>(object);
        if (!_root) {
            vx::logLine(kBootTag, "shell failed: " + component.errorString().toStdString());
            delete object;
            return false;
        }
        _root->setParentItem(_window->contentItem());
        _root->setSize(_window->size());
        QObject::connect(_window, &QQuickWindow::widthChanged, _root, [this](int width) { _root->setWidth(width); });
        QObject::connect(_window, &QQuickWindow::heightChanged, _root, [this](int height) { _root->setHeight(height); });
        component.completeCreate();

        QPointer<vx::ui::AppRoot> appRoot = _appRoot.get();
        _firstFrame = QObject::connect(
            _window, &QQuickWindow::frameSwapped, _appRoot.get(),
            [this, appRoot] {
                QObject::disconnect(_firstFrame);
                if (appRoot) appRoot->firstFrameDrawn();
            },
            Qt::QueuedConnection);

        _checkCore();
        vx::spawn(_appRoot->run(), "application start");
        _watcher = std::make_unique<vx::ui::RootGateWatcher>(*_container, *_gate);
        // Created now and kept for the life of the application: it takes the start link and every
        // link handed over later.
        _deepLinks = _container->read(vx::deepLinkProvider);
        return true;
    }

private:
    // The core client comes up with the shell; its first answer tells the host is there.
    void _checkCore() {
        auto core = _container->read(vx::vpnCoreProvider);
        vx::spawn(_reportPrepare(core), "core prepare");
    }
    static QCoro::Task<> _reportPrepare(std::shared_ptr<vx::VpnCoreApi> core) {
        const bool ready = co_await core->prepare();
        vx::logLine(kBootTag, std::string("core channel prepare=") + (ready ? "true" : "false"));
    }

    QQuickWindow* _window;
    vx::engine::BinaryMessenger* _messenger;
    std::vector<std::string> _arguments;
    std::filesystem::path _assets;
    std::unique_ptr<vx::ProviderContainer> _container;
    std::unique_ptr<vx::ui::ShellServices> _services;
    std::shared_ptr<vx::ui::SnackBarHostMessenger> _snackBars;
    std::unique_ptr<vx::ui::RootGate> _gate;
    std::unique_ptr<vx::ui::RootGateWatcher> _watcher;
    std::unique_ptr<vx::ui::GateInFront> _gateInFront;
    std::shared_ptr<vx::DeepLinkService> _deepLinks;
    std::unique_ptr<vx::ui::AppRoot> _appRoot;
    std::unique_ptr<vx::ui::MainRoadScreens> _screens;
    std::unique_ptr<vx::ui::SideScreens> _sideScreens;
    std::unique_ptr<QQmlEngine> _qml;
    QQuickItem* _root = nullptr;
    QMetaObject::Connection _firstFrame;
};

std::unique_ptr<Application> g_application;

} // namespace

extern "C" __attribute__((visibility("default"))) int vx_app_main(const vx::engine::AppContext* context) {
    if (!context || !context->messenger || !context->view) return 2;
    g_application = std::make_unique<Application>(*context);
    return g_application->start() ? 0 : 1;
}

extern "C" __attribute__((visibility("default"))) void vx_app_shutdown() { g_application.reset(); }
