/*
 * Sets up the HTTP client the probes share in style and sends their GET under one hard time limit.
 */
#include "app/connection/probes/probe_http.h"

#include <exception>
#include <stdexcept>

#include "app/foundation/async/with_timeout.h"
#include "app/http/http_client.h"

namespace vx {

std::shared_ptr<HttpClient> probeHttpClient(std::shared_ptr<HttpEnvironment> http, std::string userAgent) {
    HttpOptions options;
    options.headers.set("User-Agent", userAgent);
    options.headers.set("Cache-Control", "no-store");
    options.responseType = HttpResponseType::plain;
    // Without this an error status would surface as a failure, while for a probe it is an answer.
    options.validateStatus = acceptEveryStatus;
    return std::make_shared<HttpClient>(std::move(http), std::move(options));
}

QCoro::Task<HttpResponse> probeGet(std::shared_ptr<HttpClient> client, QUrl url, std::string nonce,
                                   Clock::Duration budget) {
    HttpRequest request;
    request.path = url.toString().toStdString();
    request.query = {{"n", nonce}};
    // These two limits apply to separate phases, which together could take longer than the budget;
    // withTimeout() below bounds the whole request.
    request.sendTimeout = budget;
    request.receiveTimeout = budget;
    std::optional<HttpResponse> answer =
        co_await withTimeout(client->environment().clock(), client->fetch(std::move(request)), budget);
    // An empty answer means the overall limit ran out first.
    if (!answer) {
        if (const auto e = std::make_exception_ptr(std::runtime_error("probe request ran past its budget"))) {
            std::rethrow_exception(e);
        }
    }
    co_return std::move(*answer);
}

}  // namespace vx
