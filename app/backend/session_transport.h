#pragma once

#include <memory>

#include "app/backend/api_endpoints.h"
#include "app/http/http_environment.h"

namespace vx {

// What every backend client is built over: the process's HTTP environment and the API's addresses.
struct SessionTransport {
    std::shared_ptr<HttpEnvironment> http;
    ApiEndpoints endpoints;
};

}  // namespace vx
