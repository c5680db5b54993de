/*
 * Picks the user text for a failed fetch; no status and a 401 alike give the general fetch-failed
 * text.
 */
#include "app/connection/subscription/subscription_texts.h"

namespace vx {

std::string subscriptionFailureText(std::optional<int> status) {
    if (!status) return kSubscriptionFetchFailedMessage;
    if (*status == 403 || *status == 404) return kSubscriptionNoAccessMessage;
    if (*status < 500) return kSubscriptionFetchFailedMessage;
    return kSubscriptionServiceUnavailableMessage;
}

}  // namespace vx
