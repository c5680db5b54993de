// VXVPN: the executable. Hosts the engine that runs the application and the native core host.

#include <QCoreApplication>
#include <QGuiApplication>

#include <iostream>

#include "engine/qt/qt_ui_task_runner.h"
#include "engine/thread_task_runner.h"
#include "runner/main_window.h"
#include "runner/termination_signal.h"

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);

    vx::engine::EngineProject project;
    project.dataDir = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "data";
    for (int i = 1; i < argc; ++i) project.arguments.emplace_back(argv[i]);

    auto uiRunner = std::make_shared<vx::engine::QtUiTaskRunner>();
    auto platformRunner = std::make_shared<vx::engine::ThreadTaskRunner>();

    int exitCode = 0;
    {
        vx::runner::MainWindow window(project, uiRunner, platformRunner);
        std::string error;
        if (!window.open("Veltrix", error)) {
            std::cerr << "[boot] " << error << "\n";
            exitCode = 1;
        } else {
            vx::runner::onTerminationRequest([] { QCoreApplication::quit(); });
            exitCode = application.exec();
        }
        window.close();
        // The host's posted tasks use it: the window thread ends before the host goes.
        platformRunner->stop();
    }
    return exitCode;
}
