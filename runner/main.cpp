// VXVPN: the executable. One instance per logon session runs the window, which hosts the engine
// that runs the application and the native core host; later launches hand their link over.

#include <QCoreApplication>
#include <QGuiApplication>

#include <dlfcn.h>

#include <iostream>

#include "core_host/cleanup.h"
#include "engine/qt/qt_ui_task_runner.h"
#include "engine/thread_task_runner.h"
#include "engine/utf8_path.h"
#include "platform/console/console_log.h"
#include "platform/instance/linux_single_instance.h"
#include "platform/linux/linux_host_platform.h"
#include "platform/shell_folders/linux_shell_folders.h"
#include "runner/main_window.h"
#include "runner/shell/instance_entry.h"
#include "runner/termination_signal.h"

namespace {

// Mesa unloads its driver at exit, which leaves the leak checker with unnamed frames that no
// suppression can match; kept loaded, its leaks carry its name. Sanitizer builds only.
void keepGlDriverLoaded() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
#endif
#endif
}

// One window per data home too: two runtime folders over one data home would be two sessions
// writing the same stores.
vx::platform::LinuxSingleInstance::Options instanceOptions() {
    vx::platform::LinuxSingleInstance::Options options;
    if (auto dataHome = vx::platform::LinuxShellFolders().LocalAppDataFolder())
        options.dataLock = *dataHome / vx::host::kEmulationFolder / "Veltrix.Desktop.v1.lock";
    return options;
}

void runCleanup() {
    try {
        vx::host::LinuxHostPlatform machine;
        vx::host::RunCleanup(machine.platform());
    } catch (...) {
        // The switch's outcome is not reported; the reason still reaches the console.
        vx::platform::ConsoleLine("[tun_sweep]", "cleanup failed: " + vx::platform::CurrentExceptionText());
    }
}

int runWindow(int argc, char** argv, const std::vector<std::string>& arguments, vx::platform::SingleInstance& instance) {
    keepGlDriverLoaded();
    QGuiApplication application(argc, argv);

    vx::engine::EngineProject project;
    project.dataDir = vx::engine::pathFromUtf8(QCoreApplication::applicationDirPath().toStdString()) / "data";
    project.arguments = arguments;

    auto uiRunner = std::make_shared<vx::engine::QtUiTaskRunner>();
    auto platformRunner = std::make_shared<vx::engine::ThreadTaskRunner>();

    // A signal that came before the loop runs is taken by its first round.
    vx::runner::onTerminationRequest([] { QCoreApplication::quit(); });

    int exitCode = 0;
    {
        vx::runner::MainWindow window(project, uiRunner, platformRunner, instance);
        std::string error;
        if (vx::runner::terminationRequested()) {
            // Asked to stop before the window opened: nothing to show, nothing to undo.
        } else if (!window.open(vx::runner::kWindowTitle, error)) {
            std::cerr << "[boot] " << error << "\n";
            exitCode = 1;
        } else {
            exitCode = application.exec();
        }
        window.close();
        // The host's posted tasks use it: the window thread ends before the host goes.
        platformRunner->stop();
    }
    return exitCode;
}

} // namespace

int main(int argc, char** argv) {
    vx::runner::catchTerminationSignals();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

    vx::platform::LinuxSingleInstance instance(instanceOptions());
    vx::runner::InstanceActions actions;
    actions.cleanup = runCleanup;
    actions.runWindow = [&] { return runWindow(argc, argv, arguments, instance); };
    actions.stopRequested = vx::runner::terminationRequested;
    return vx::runner::RunInstanceEntry(arguments, instance, actions);
}
