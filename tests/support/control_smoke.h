#pragma once
// Presses every enabled control of a screen once, each in a world of its own, and judges what each
// press leaves; in another world each is clicked three times at one point within a double click's
// interval, which must leave what one click left, no later press reaching any control. A control is a visible, enabled button or switch, or an item with an enabled tap
// handler or mouse area. Each control is also reached by Tab in a world of its own and pressed by
// Space (or Enter, every other control), which must leave what its click left: the same screens,
// popups and snack bar, and the same trace of the world. After every press the virtual clock runs on, so timed work follows it, and
// the run fails on any warning the toolkit prints meanwhile (a module not installed, a binding to an
// undefined name, a type error) and on a dialog left over a screen that has gone; a crash or a
// sanitizer report ends the program anyway. Every press that opens a popup (a dialog, a sheet, the
// toolkit's file dialog) is followed, each in a fresh world, by: the popup's own controls, down to
// two popups deep; Escape, which must close it back to the screens shown before; Enter; a click
// beside it, which must reach no control beneath; and, where the world has a gate, a link that
// brings the gate's screen in front, which must leave that screen alone with nothing over it and
// no confirmation waiting. The toolkit's file dialog is not the screen's: its folders and files are
// left alone.

#include <QQuickWindow>
#include <QStringList>

#include <functional>
#include <memory>

#include "tests/support/screen_harness.h"

namespace vx::test {

struct SmokeWorld {
    // One fresh world with its screens in the window; kept alive until the next one is made.
    std::function<std::shared_ptr<ScreenHarness>()> make;
    // In the world made last, a link that brings the gate's screen named `linkScreen` in front;
    // none where the world has no gate.
    std::function<void()> link;
    QString linkScreen;
    // A screen without a control of its own (the splash) is no failure.
    bool controlsExpected = true;
    // In the world made last, what it has been asked to do so far (its fakes' calls, links opened,
    // settings written); none: a key's press is compared with a click by the window alone.
    std::function<QStringList()> trace;
};

// Each failure: the path of controls pressed and what was wrong.
QStringList pressEveryControl(const SmokeWorld& world);

// The popups standing in the window now (tool tips aside), by the names of what they show.
QStringList shownPopups(QQuickWindow& window);

}  // namespace vx::test
