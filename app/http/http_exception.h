#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QUrl>

#include "app/http/http_response.h"

namespace vx {

enum class HttpFailureKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badCertificate,
    badResponse, // a status the status check refused (the response is attached), or a body over the limit
    cancel,
    connectionError,
    unknown, // anything else, also a request an interceptor refused
};

std::string_view httpFailureKindName(HttpFailureKind kind);

// A failure of the HTTP client: no answer, or an answer the status check refused.
class HttpException : public std::runtime_error {
public:
    HttpException(HttpFailureKind kind, std::string message, QUrl url = {},
                  std::optional<HttpResponse> response = std::nullopt, std::exception_ptr error = nullptr);

    HttpFailureKind kind() const { return _kind; }
    const std::string& message() const { return _message; }
    const QUrl& url() const { return _url; }
    const std::optional<HttpResponse>& response() const { return _response; }
    // What an interceptor attached, e.g. why it refused the request.
    const std::exception_ptr& error() const { return _error; }

private:
    HttpFailureKind _kind;
    std::string _message;
    QUrl _url;
    std::optional<HttpResponse> _response;
    std::exception_ptr _error;
};

}  // namespace vx
