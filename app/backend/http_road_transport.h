#pragma once

#include <memory>

#include "app/backend/config_road.h"
#include "app/foundation/time/clock.h"
#include "app/http/http_client.h"

namespace vx {

// A road over one of the backend client's HTTP clients (its session rules included). The client
// hands over an answer whole, so the body arrives as one chunk once it is complete: a pause inside
// the body counts against `receiveLimit`, the client's longest wait for the next chunk of the
// answer, and against the road's own time.
std::shared_ptr<RoadTransport> httpRoadTransport(std::shared_ptr<HttpClient> client, Clock::Duration receiveLimit);

}  // namespace vx
