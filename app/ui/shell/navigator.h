#pragma once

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

    // The shell's StackView host; the gate's page sits at the bottom and is never popped.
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

    QPointer<QQuickItem> _host;
    std::vector<std::unique_ptr<Entry>> _entries;
};

}  // namespace vx::ui
