#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/ui/shell/pending_answer.h"

namespace vx::ui {

// Off unless asked for (QT_LOGGING_RULES="vx.ui.navigation.debug=true"): for whoever drives the
// window from outside, what is on top and where its named controls lie once drawn.
Q_DECLARE_LOGGING_CATEGORY(lcNavigation)

// The screens' stack over the shell's StackView (the QML item with pushScreen(url, properties)
// and popScreen() functions). A push answers the value its screen was popped with (null when it
// was popped without one or the stack went away). A screen vetoes a pop by holding
// `canPop: false`; the veto is announced so the screen can ask the user. UI thread only.
class Navigator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)

public:
    explicit Navigator(QObject* parent = nullptr);
    ~Navigator() override;

    // The shell's StackView host; the gate's page sits at the bottom and is never popped. With
    // lcNavigation on, a drawn frame that shows the screen on top at rest (no page transition
    // running) laid out otherwise than last told is told in one line: "top <screen>:
    // <objectName>@<x>,<y> ...", the middles, in window pixels, of its named items that a click
    // there reaches; while a popup (a dialog, a sheet) is open, " over:" and its named items, which
    // take the clicks; then " focus:<objectName>" when a named item of either has the keyboard
    // focus.
    Q_INVOKABLE void attach(QQuickItem* stackHost);

    QCoro::Task<QVariant> push(QUrl screen, QVariantMap properties = {});
    // From QML: the same push without waiting for the answer.
    Q_INVOKABLE void open(const QUrl& screen, const QVariantMap& properties = {});
    // Pops the top screen with `value` unless it vetoes; false when vetoed or nothing to pop.
    Q_INVOKABLE bool pop(const QVariant& value = {});
    // Pops the top screen whatever it holds (after the user confirmed leaving it, say).
    Q_INVOKABLE bool forcePop(const QVariant& value = {});

    int depth() const { return static_cast<int>(_entries.size()); }
    // The pushed screen on top; null when only the gate's page shows.
    QQuickItem* top() const;

signals:
    void depthChanged();
    void popVetoed(QQuickItem* screen);
    // The screen has left the stack; it is destroyed once its exit transition ends.
    void screenClosed(QQuickItem* screen);

private:
    struct Entry {
        QPointer<QQuickItem> item;
        PendingAnswer answer;
    };
    bool _pop(const QVariant& value, bool honourVeto);
    void _watchFrames(QQuickWindow* window);
    void _reportTop();

    QPointer<QQuickItem> _host;
    QPointer<QQuickItem> _stack;
    QMetaObject::Connection _frames;
    QString _reported;
    std::vector<std::unique_ptr<Entry>> _entries;
};

}  // namespace vx::ui
