/*
 * Builds the text of an HTTP failure: the kind's name goes into the what() string, while the
 * separate parts stay readable through the accessors.
 */
#include "app/http/http_exception.h"

namespace vx {

std::string_view httpFailureKindName(HttpFailureKind kind) {
    // There is no default label, so a compiler can warn when a new kind lacks a name; a value
    // outside the enumeration falls through to the last return.
    switch (kind) {
    case HttpFailureKind::connectionTimeout: return "connectionTimeout";
    case HttpFailureKind::sendTimeout: return "sendTimeout";
    case HttpFailureKind::receiveTimeout: return "receiveTimeout";
    case HttpFailureKind::badCertificate: return "badCertificate";
    case HttpFailureKind::badResponse: return "badResponse";
    case HttpFailureKind::cancel: return "cancel";
    case HttpFailureKind::connectionError: return "connectionError";
    case HttpFailureKind::unknown: return "unknown";
    }
    return "unknown";
}

// The base class is initialised before the members, so what() is composed from the message before
// it is moved away.
HttpException::HttpException(HttpFailureKind kind, std::string message, QUrl url,
                             std::optional<HttpResponse> response, std::exception_ptr error)
    : std::runtime_error("HttpException(" + std::string(httpFailureKindName(kind)) + "): " + message),
      _kind(kind), _message(std::move(message)), _url(std::move(url)), _response(std::move(response)),
      _error(std::move(error)) {}

}  // namespace vx
