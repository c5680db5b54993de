#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "app/providers/provider_container.h"
#include "app/ui/screens/shell_screen_host.h"
#include "app/ui/shell/shell_services.h"

namespace vx::ui {

// Makes the view model of each side screen (settings, cabinet, devices, history, notifications,
// exceptions, referral, guide), owned by the screen's page; reached from QML as the "SideScreens"
// singleton. Pages are pushed with `SidePage.qml` and the screen's name. UI thread only.
class SideScreens final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl page READ page CONSTANT)

public:
    static inline const QUrl kPage{QStringLiteral("qrc:/Veltrix/screens/side/SidePage.qml")};

    // The model for one screen with its own host; null for a name it does not know.
    using Maker = std::function<QObject*(const QString& name, const QVariantMap& options,
                                         std::shared_ptr<ShellScreenHost> host)>;

    SideScreens(Maker maker, std::function<std::shared_ptr<ShellScreenHost>()> hostFor, QObject* parent = nullptr);
    // Over the process's providers: every model starts loading as it is made.
    static std::unique_ptr<SideScreens> over(ProviderContainer& container, ShellServices& shell);

    QUrl page() const { return kPage; }
    // `options`: what the screen that opened this one passes on (the guide: "programLive").
    Q_INVOKABLE QObject* open(QQuickItem* page, const QString& name, const QVariantMap& options = {});

private:
    Maker _maker;
    std::function<std::shared_ptr<ShellScreenHost>()> _hostFor;
};

}  // namespace vx::ui
