/*
 * Derives a new connection state from an old one and a set of changes, leaving the old one
 * untouched. Besides copying fields, it drops what belonged to the previous status or the previous
 * error.
 */
#include "app/connection/state/vpn_state.h"

namespace vx {

const VpnState& VpnState::initial() {
    static const VpnState kInitial{};
    return kInitial;
}

VpnState VpnState::copyWith(const VpnStateChange& change) const {
    VpnState next = *this;
    // An explicit value wins over the drop. Going from connected to connected is no change of
    // status and keeps the flag.
    if (change.trafficUnverified) {
        next.trafficUnverified = *change.trafficUnverified;
    } else if (change.connection && *change.connection != connection) {
        next.trafficUnverified = false;  // a change of status drops the flag
    }
    if (change.attemptLocation) {
        next.attemptLocation = change.attemptLocation;
    } else if (change.connection && *change.connection != connection) {
        next.attemptLocation.reset();
    }
    next.connection = change.connection.value_or(connection);
    next.mode = change.mode.value_or(mode);
    next.pingMs = change.pingMs.value_or(pingMs);
    next.jitterMs = change.jitterMs.value_or(jitterMs);
    next.burstScore = change.burstScore.value_or(burstScore);
    if (change.node) {
        next.node = *change.node;
    }
    if (change.subscription) {
        next.subscription = change.subscription;
    }
    // clearError wins over an error message or action in the same change.
    if (change.clearError) {
        next.errorMessage.reset();
        next.errorAction = VpnErrorAction::none;
        next.errorOfAccount = false;
    } else {
        if (change.errorMessage) {
            next.errorMessage = change.errorMessage;
            // Taken over only with a new message, so a change without one cannot alter what the
            // present error is about.
            next.errorOfAccount = change.errorOfAccount;
        }
        if (change.errorAction) {
            next.errorAction = *change.errorAction;
        } else if (change.errorMessage) {
            next.errorAction = VpnErrorAction::none;  // a new message never inherits the old action
        }
    }
    return next;
}

}  // namespace vx
