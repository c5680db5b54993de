#pragma once

#include <memory>
#include <string>

#include <QCoro/QCoroTask>
#include <QUrl>

#include "app/foundation/time/clock.h"
#include "app/http/http_response.h"

namespace vx {

class HttpClient;
class HttpEnvironment;

// An HTTP client as the probes want it: every status is an answer, the body is text, no
// connect time-out and no base address.
std::shared_ptr<HttpClient> probeHttpClient(std::shared_ptr<HttpEnvironment> http, std::string userAgent);

// GET `url` with "n" = `nonce`; send and receive time-outs and an overall limit of `budget`.
// Throws HttpException for a failure of the client, std::runtime_error when the limit ran out.
QCoro::Task<HttpResponse> probeGet(std::shared_ptr<HttpClient> client, QUrl url, std::string nonce,
                                   Clock::Duration budget);

}  // namespace vx
