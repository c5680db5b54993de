#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QUrl>

#include "app/http/http_headers.h"
#include "app/foundation/time/clock.h"

namespace vx {

enum class HttpResponseType {
    plain, // the body as UTF-8 text (malformed sequences become U+FFFD)
    bytes, // the body exactly as received
};

// Which statuses count as success; the others fail the request with a badResponse HttpException
// that carries the response.
using HttpStatusCheck = std::function<bool(int status)>;

bool defaultStatusCheck(int status); // 200 to 299
bool acceptEveryStatus(int status);

// Far above any real answer: the largest, an issued configuration, is bounded by the host at 4 MiB.
inline constexpr std::int64_t kDefaultMaxResponseBytes = 8 * 1024 * 1024;

// What every request of one client shares unless the request says otherwise. A time-out left
// empty does not apply.
struct HttpOptions {
    QUrl baseUrl;
    std::optional<Clock::Duration> connectTimeout;
    std::optional<Clock::Duration> sendTimeout;
    std::optional<Clock::Duration> receiveTimeout;
    HttpHeaders headers;
    HttpResponseType responseType = HttpResponseType::plain;
    HttpStatusCheck validateStatus; // empty: defaultStatusCheck
    // Whether redirects are followed at all; even then only within the origin they came from.
    bool followRedirects = true;
    // A longer body fails the request as soon as it is known to be longer; nothing more is read.
    std::int64_t maxResponseBytes = kDefaultMaxResponseBytes;
};

}  // namespace vx
