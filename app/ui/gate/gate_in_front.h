#pragma once

#include <QObject>

#include "app/ui/gate/root_gate.h"
#include "app/ui/shell/navigator.h"

namespace vx::ui {

// Keeps the gate's page in front when it turns to a screen a link asked for: the screens pushed
// above it close, so a link shows over settings as it does over home. Any other choice (an update
// verdict, say) leaves them open. UI thread only; lives no longer than the gate and the navigator.
class GateInFront final {
public:
    GateInFront(RootGate& gate, Navigator& navigator);
    ~GateInFront();
    GateInFront(const GateInFront&) = delete;
    GateInFront& operator=(const GateInFront&) = delete;

private:
    QMetaObject::Connection _watch;
};

}  // namespace vx::ui
