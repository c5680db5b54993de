// A window made as the program's is (raster renderer, 480 x 720, shown transparent and revealed
// with its first frame, which it reports on the error stream in the program's words), over a few
// texts and rectangles: how soon this Qt can draw anything at all on this machine.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <iostream>
#include <memory>

namespace {

constexpr const char* kScene = R"(
import QtQuick
Rectangle {
    color: "#0A0E2A"
    Column {
        anchors.centerIn: parent
        spacing: 12
        Rectangle { width: 280; height: 64; radius: 20; color: "#232A4A"
            Text { anchors.centerIn: parent; text: "ПОДКЛЮЧИТЬ"; color: "#FFC907"; font.pixelSize: 18; font.bold: true } }
        Text { text: "Hello"; color: "#FFFFFF"; font.pixelSize: 28 }
        Text { text: "Выберите сервер"; color: "#B8BFD4"; font.pixelSize: 14 }
    }
}
)";

}  // namespace

int main(int argc, char** argv) {
    const auto opened = std::chrono::steady_clock::now();
    QGuiApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QQuickWindow window;
    window.setTitle(QStringLiteral("VXVPN floor"));
    window.resize(480, 720);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/floor/Scene.qml")));
    std::unique_ptr<QObject> made(component.create());
    auto* root = qobject_cast<QQuickItem*>(made.get());
    if (!root) {
        std::cerr << "[window] the scene did not load: " << component.errorString().toStdString() << "\n";
        return 1;
    }
    root->setParentItem(window.contentItem());
    root->setSize(window.size());

    window.setOpacity(0.0);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&window, opened] {
            if (window.opacity() != 0.0) return;
            window.setOpacity(1.0);
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened);
            std::cerr << "[window] first frame after " << elapsed.count() << " ms" << std::endl;
        },
        Qt::QueuedConnection);
    window.show();
    window.requestUpdate();
    return application.exec();
}
