#pragma once

#include <QCoro/QCoroTask>

#include "app/backend/api_exception.h"
#include "app/http/http_client.h"

namespace vx {

// Runs a backend request and turns every failure of the HTTP client into an ApiException:
// 401 asks to sign in again, another status gives "HTTP <status>", a request held back for the
// session restore gives one of the two restore texts, and a transfer failure carries the
// client's own description. Any other failure passes unchanged.
QCoro::Task<HttpResponse> callBackend(const HttpClient& client, HttpRequest request);

// The ApiException for one failure of the HTTP client.
ApiException apiExceptionFrom(const HttpException& failure);

}  // namespace vx
