/*
 * Gets the text out by rethrowing the exception and catching it here, since a std::exception_ptr
 * gives no direct access to the object it holds.
 */
#include "app/foundation/log/exception_text.h"

namespace vx {

std::string describeException(const std::exception_ptr& error) {
    // Rethrowing a null pointer is undefined behaviour, so null is answered first.
    if (!error) {
        return "no exception";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace vx
