#pragma once

#include <QObject>
#include <QTimer>
#include <QWindow>

#include <chrono>

#include "platform/registry/registry.h"

namespace vx::runner {

// Saves the window's placement at the end of each move or resize, so that a crash after a move
// keeps it. Qt reports no end of a move or size loop, so a frame counts as final once it has held
// still for kSettle. Only a normal (neither maximized nor minimized) window is saved: closing a
// maximized one leaves its last normal placement. UI thread only; `window` and `registry` must
// outlive the keeper.
class PlacementKeeper final : public QObject {
public:
  static constexpr std::chrono::milliseconds kSettle{400};

  PlacementKeeper(QWindow& window, platform::Registry& registry);

  // Saves at once when the window is normal (at close).
  void saveNow();
  // A move or resize that has not settled yet.
  bool pending() const { return settle_.isActive(); }

private:
  QWindow& window_;
  platform::Registry& registry_;
  QTimer settle_;
};

}  // namespace vx::runner
