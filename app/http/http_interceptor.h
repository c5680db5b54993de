#pragma once

#include <QCoro/QCoroTask>

#include "app/http/http_exception.h"
#include "app/http/http_request.h"
#include "app/http/http_response.h"

namespace vx {

// Hooks of one client, run in the order they were added. onRequest runs before every hop of a
// request (redirects included) and may change it or refuse it by throwing; onResponse sees every
// final response before the status check; onError sees every HttpException before the caller
// does and may change it, or throw something else instead.
class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;
    virtual QCoro::Task<> onRequest(HttpRequest& request);
    virtual QCoro::Task<> onResponse(HttpResponse& response);
    virtual QCoro::Task<> onError(HttpException& error);
};

}  // namespace vx
