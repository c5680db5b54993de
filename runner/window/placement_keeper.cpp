/*
 * Saves a window's placement once its moves and resizes pause: each geometry signal restarts one
 * single-shot timer, whose timeout calls saveNow.
 */
#include "runner/window/placement_keeper.h"

#include "runner/shell/window_placement.h"

namespace vx::runner {

PlacementKeeper::PlacementKeeper(QWindow& window, platform::Registry& registry)
    : window_(window), registry_(registry) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettle);
  connect(&settle_, &QTimer::timeout, this, [this] { saveNow(); });
  const auto moved = [this] { settle_.start(); };
  connect(&window_, &QWindow::xChanged, this, moved);
  connect(&window_, &QWindow::yChanged, this, moved);
  connect(&window_, &QWindow::widthChanged, this, moved);
  connect(&window_, &QWindow::heightChanged, this, moved);
}

void PlacementKeeper::saveNow() {
  // A hidden, minimized, maximized or full-screen window leaves the saved placement alone.
  if (!window_.isVisible() || window_.visibility() != QWindow::Windowed) return;
  // QRect::right() is left + width - 1, so the edges are summed: 100 + 480 gives 580.
  const QRect rect = window_.geometry();
  // Qt already works in device-independent pixels, so the window counts as on a 96-dpi monitor.
  SavePlacement(registry_, {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}, 96);
}

}  // namespace vx::runner
