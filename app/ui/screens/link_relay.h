#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "app/ui/shell/platform_seams.h"
#include "app/ui/shell/shell_services.h"

namespace vx::ui {

// Lets a dialog's link open through the system's handler; when none takes it, a snack bar says
// `refused`. An address that does not parse as a secure web address opens nothing, silently.
class LinkRelay final : public QObject {
    Q_OBJECT

public:
    LinkRelay(QPointer<ShellServices> shell, std::shared_ptr<LinkOpener> links, QString refused);

    Q_INVOKABLE void open(const QString& address);

private:
    QPointer<ShellServices> _shell;
    std::shared_ptr<LinkOpener> _links;
    QString _refused;
};

}  // namespace vx::ui
