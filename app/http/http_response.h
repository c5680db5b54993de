#pragma once

#include <string>

#include <QUrl>

#include "app/http/http_headers.h"

namespace vx {

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    std::string body; // text or bytes, as the request's response type says
    QUrl url;         // where it came from (after redirects)
};

}  // namespace vx
