#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QUrl>

#include "app/http/http_options.h"
#include "app/foundation/async/cancellation.h"

namespace vx {

// One request. `path` is resolved against the client's base address (an absolute address stands
// for itself); the client fills `url` and merges its base headers before the interceptors run, so
// interceptors see the final destination and may change `headers`.
struct HttpRequest {
    std::string method = "GET";
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    HttpHeaders headers;
    std::optional<std::string> body;

    std::optional<Clock::Duration> connectTimeout;
    std::optional<Clock::Duration> sendTimeout;
    std::optional<Clock::Duration> receiveTimeout;
    std::optional<HttpResponseType> responseType;
    HttpStatusCheck validateStatus;
    CancellationToken cancelToken;
    // Redirects are followed by the client itself, running the interceptors again for every hop,
    // so each hop decides afresh what it may carry. Only a hop within the same origin (scheme,
    // host and port) is followed; any other redirect is the answer. Empty: the client's choice.
    std::optional<bool> followRedirects;
    int maxRedirects = 5;
    std::optional<std::int64_t> maxResponseBytes; // empty: the client's limit

    QUrl url; // set by the client
};

}  // namespace vx
