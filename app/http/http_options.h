#pragma once

#include <chrono>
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
};

}  // namespace vx
