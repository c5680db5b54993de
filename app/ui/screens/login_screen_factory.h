#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QQuickItem>

#include "app/screen_models/login_view_model.h"
#include "app/ui/screens/shell_screen_host.h"

namespace vx::ui {

// Makes the view model of each login screen, owned by the screen's item; reached from QML as the
// "LoginScreens" singleton. A screen pushed by another keeps the action it was pushed with.
class LoginScreenFactory final : public QObject {
    Q_OBJECT
public:
    // `services` without a host; `hostFor` makes each screen's own.
    LoginScreenFactory(LoginViewModel::Services services,
                       std::function<std::shared_ptr<ShellScreenHost>()> hostFor, QObject* parent = nullptr);

    Q_INVOKABLE QObject* open(QQuickItem* screen, bool finishMode, const QString& initialCode);
    // The action for the next screen opened; set by the screen that pushes it.
    void expect(LoginRequest request) { _next = std::move(request); }

private:
    LoginViewModel::Services _services;
    std::function<std::shared_ptr<ShellScreenHost>()> _hostFor;
    std::optional<LoginRequest> _next;
};

}  // namespace vx::ui
