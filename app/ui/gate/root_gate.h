#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "app/ui/gate/root_screen_choice.h"

namespace vx::ui {

// The start-up gate's model: which screen fills the bottom of the stack, chosen again whenever a
// watched value changes. Screens pushed above it are not touched by a switch. UI thread only.
class RootGate final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QUrl page READ page NOTIFY screenChanged)
    Q_PROPERTY(QVariantMap screenProperties READ screenProperties NOTIFY screenChanged)

public:
    explicit RootGate(QObject* parent = nullptr) : QObject(parent) {}

    void setInputs(const RootGateInputs& inputs);
    const RootGateInputs& inputs() const { return _inputs; }

    RootScreen current() const { return _screen; }
    QString screen() const { return QString::fromLatin1(rootScreenName(_screen)); }
    QUrl page() const { return pageOf(_screen); }
    QVariantMap screenProperties() const;

    // The page that fills the window for a screen. It names every screen, so one without its page
    // does not build.
    static QUrl pageOf(RootScreen screen);

signals:
    void screenChanged();

private:
    RootGateInputs _inputs;
    RootScreen _screen = RootScreen::splash;
};

}  // namespace vx::ui
