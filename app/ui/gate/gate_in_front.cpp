/*
 * Closes the screens stacked above the gate whenever its page turns to one a link asked for, by
 * popping until the navigator reports nothing left to close.
 */
#include "app/ui/gate/gate_in_front.h"

#include <string>

#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"

namespace vx::ui {

GateInFront::GateInFront(RootGate& gate, Navigator& navigator) {
    RootGate* const shown = &gate;
    Navigator* const stack = &navigator;
    // With the navigator as context object, the connection ends when either side is destroyed.
    _watch = QObject::connect(shown, &RootGate::screenChanged, stack, [shown, stack] {
        if (!askedByLink(shown->current()) || stack->depth() == 0) return;
        vx::logLine(vx::log_tags::kScreensV1,
                    "the link's screen comes in front of " + std::to_string(stack->depth()) + " open screens");
        while (stack->forcePop()) {
        }
    });
}

GateInFront::~GateInFront() { QObject::disconnect(_watch); }

}  // namespace vx::ui
