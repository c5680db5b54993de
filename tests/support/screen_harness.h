#pragma once
// Loads one screen with stand-in services in a real window of a chosen size, drives it by object
// names and grabs screenshots into the build folder. Needs the screens' main (screen_test_main),
// which runs the program on an X display of its own (an Xvfb it starts).

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <string>

#include "app/foundation/time/virtual_clock.h"
#include "app/ui/shell/shell_services.h"

namespace vx::test {

class ScreenHarness {
public:
    // `clock`: the world's own, when the screens' models run on it too.
    explicit ScreenHarness(QSize size = {480, 720}, std::shared_ptr<VirtualClock> clock = nullptr);
    ~ScreenHarness();

    ui::ShellServices& services() { return *_services; }
    VirtualClock& clock() { return *_clock; }
    std::shared_ptr<VirtualClock> clockHandle() { return _clock; }
    QQmlEngine& engine() { return *_engine; }
    QQuickWindow& window() { return *_window; }

    // Creates the screen filling the window; null (with the errors printed) when it fails.
    QQuickItem* load(const QUrl& screen, const QVariantMap& properties = {});
    QQuickItem* root() const { return _root; }
    // Removes the loaded screen, for a world whose models go before the window does.
    void unload();

    // The visible item with this object name anywhere in the window (popups included); null if none.
    QQuickItem* find(const QString& objectName) const;
    // Clicks the middle of the named item, scrolled into the window first when it lies outside;
    // false when there is none or it cannot be brought into the window.
    bool click(const QString& objectName);
    // The same for an item at hand.
    bool click(QQuickItem* item);
    // Where the last click of an item landed, in the window.
    QPointF lastClickPoint() const { return _lastClickPoint; }
    // Scrolls the named item's list until the item is in the window, then clicks it. A list view
    // makes only the rows near the window: one that has not made the item yet is walked from
    // its top until it does.
    bool clickScrolled(const QString& objectName);
    // Clicks a point of the window.
    void clickAt(QPointF point);
    // A person's pause before a next click, on the window's clock: longer than a double click,
    // whose second press the window drops.
    void pauseBeforeNextClick();
    // Lets Qt run and the window draw.
    void settle();
    // Draws and grabs the window, saved as <build>/screenshots/<name>.png.
    QImage screenshot(const std::string& name);

private:
    QQuickItem* _scrollUntilMade(const QString& objectName);
    // Requests a frame and waits until the window has drawn it.
    void waitForFrame();

    std::shared_ptr<VirtualClock> _clock;
    std::unique_ptr<ui::ShellServices> _services;
    std::unique_ptr<QQuickWindow> _window;
    std::unique_ptr<QQmlEngine> _engine;
    QPointF _lastClickPoint;
    QQuickItem* _root = nullptr;
};

}  // namespace vx::test
