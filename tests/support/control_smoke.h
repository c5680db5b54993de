#pragma once
// Presses every enabled control of a screen once, each in a world of its own, and fails on any
// warning the toolkit prints meanwhile (a module not installed, a binding to an undefined name, a
// type error); a crash or a sanitizer report ends the program anyway. A control is a visible,
// enabled button or switch, or an item with an enabled tap handler or mouse area; the controls a
// tap opens in a popup (a dialog's or sheet's buttons) are pressed one level down, each again in
// a fresh world; the toolkit's file dialog is not the screen's, its folders and files are left
// alone. Every popup still open, the file dialog included, is closed by the run.

#include <QStringList>

#include <functional>
#include <memory>

#include "tests/support/screen_harness.h"

namespace vx::test {

// One fresh world with the screen loaded in its window; kept alive until the next one is made.
using SmokeWorld = std::function<std::shared_ptr<ScreenHarness>()>;

// Each failure: the path of controls pressed and what was printed.
QStringList pressEveryControl(const SmokeWorld& world);

}  // namespace vx::test
