#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/foundation/async/cancellation.h"
#include "app/http/http_headers.h"

namespace vx {

// One GET of the configuration download on one road.
struct RoadRequest {
    std::string path;
    HttpHeaders headers;
    std::vector<std::pair<std::string, std::string>> query;
    // Cancelled when another road answered or this road ran out of time.
    CancellationToken token;
};

// The body of an answer, chunk by chunk as it arrives.
class RoadBody {
public:
    virtual ~RoadBody() = default;
    // The next chunk, or none at the end; throws when the stream breaks (a cancellation as
    // CancelledError or the HTTP client's cancel failure).
    virtual QCoro::Task<std::optional<std::string>> next() = 0;
};

struct RoadResponse {
    std::optional<int> status;  // none when the answer had none
    HttpHeaders headers;
    std::shared_ptr<RoadBody> body;  // null when the answer has no body
};

// How one road reaches the API: every status is an answer, redirects are not followed. Fails when
// no answer headers arrive (the token's cancellation as a cancellation).
class RoadTransport {
public:
    virtual ~RoadTransport() = default;
    virtual QCoro::Task<RoadResponse> send(RoadRequest request) = 0;
};

// A named road: "primary" (the API's main address) or "direct" (its direct origin).
struct ConfigRoad {
    std::string name;
    std::shared_ptr<RoadTransport> transport;
};

}  // namespace vx
