#pragma once

#include <memory>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/http/http_environment.h"
#include "app/http/http_exception.h"
#include "app/http/http_interceptor.h"
#include "app/http/http_options.h"
#include "app/http/http_request.h"
#include "app/http/http_response.h"

namespace vx {

// An HTTP client over QNetworkAccessManager with base options, interceptors, per-request
// time-outs and cancellation. Time-outs run on the environment's clock:
//   connect: from the start until a new connection is up (TLS included); a request that goes out
//            on a kept connection spends this time waiting for its answer, which counts against
//            the receive limit instead;
//   send:    from then until the request is written (only for a request with a body);
//   receive: from then on, the longest wait for the next piece of the answer.
// A request in flight keeps what it needs alive, so the client may go away meanwhile.
class HttpClient {
public:
    HttpClient(std::shared_ptr<HttpEnvironment> environment, HttpOptions options);

    const HttpOptions& options() const;
    HttpEnvironment& environment() const;

    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);
    const std::vector<std::shared_ptr<HttpInterceptor>>& interceptors() const;

    // Fails with HttpException for every failure of the transfer and every refused status;
    // a failure thrown by an interceptor that is no HttpException passes unchanged.
    QCoro::Task<HttpResponse> fetch(HttpRequest request) const;
    QCoro::Task<HttpResponse> get(std::string path, HttpRequest request = {}) const;
    QCoro::Task<HttpResponse> post(std::string path, HttpRequest request = {}) const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

}  // namespace vx
