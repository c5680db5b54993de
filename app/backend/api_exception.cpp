/*
 * Composes the exception's printable text at construction and supplies the ready-made 401 failure.
 */
#include "app/backend/api_exception.h"

namespace vx {

// _text is declared last, so it reads the members already filled, not the moved-from parameters.
ApiException::ApiException(std::string message, Details details)
    : _message(std::move(message)), _details(std::move(details)),
      _text("ApiException(" + (_details.statusCode ? std::to_string(*_details.statusCode) : std::string("null")) +
            "): " + _message) {}

ApiException sessionInvalidException() {
    return ApiException(kSignInAgainText, {.statusCode = 401, .sessionInvalid = true});
}

}  // namespace vx
