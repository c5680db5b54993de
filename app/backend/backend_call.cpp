/*
 * Sends a backend request and translates what goes wrong. callBackend settles the fetch into an
 * Outcome, so a thrown failure goes through throwMapped and apiExceptionFrom, while an answer that
 * did arrive still has its status checked by fromStatus. That second check matters for a client
 * whose own status check lets error statuses through as ordinary answers.
 */
#include "app/backend/backend_call.h"

#include "app/backend/session_not_restored_exception.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"

namespace vx {

namespace {

std::optional<ApiException> fromStatus(int status) {
    if (status >= 200 && status <= 299) return std::nullopt;
    if (status == 401) return sessionInvalidException();
    return ApiException("HTTP " + std::to_string(status), {.statusCode = status});
}

// Whether the request was held back for the restore gate, and if so whether storage was unreadable.
std::optional<bool> notRestoredCause(const HttpException& failure) {
    // The reason for holding a request back travels as an exception nested in the failure;
    // rethrowing it reveals its type.
    if (!failure.error()) return std::nullopt;
    try {
        std::rethrow_exception(failure.error());
    } catch (const SessionNotRestoredException& cause) {
        return cause.storageUnavailable();
    } catch (...) {
        // Another interceptor's reason: the failure itself is mapped as any other.
        logLine(log_tags::kApiClientV1,
                "a refused request carries another reason: " + describeException(failure.error()));
        return std::nullopt;
    }
}

// The HTTP client's failure as an ApiException; any other failure passes on unchanged.
[[noreturn]] void throwMapped(const std::exception_ptr& error) {
    // Other types have no handler here and leave the function as they came.
    try {
        std::rethrow_exception(error);
    } catch (const HttpException& failure) {
        throw apiExceptionFrom(failure);
    }
}

}  // namespace

ApiException apiExceptionFrom(const HttpException& failure) {
    // A filled optional means the request was held back, even when it holds false; the value then
    // picks the text.
    if (const auto storageUnavailable = notRestoredCause(failure)) {
        if (*storageUnavailable) {
            return ApiException(kAccountStorageUnreadableText,
                                {.cause = "accountStorageUnreadable", .sessionNotRestored = true});
        }
        return ApiException(kSessionRestoringText, {.cause = "sessionNotRestored", .sessionNotRestored = true});
    }
    const auto& response = failure.response();
    if (response && response->statusCode == 401) return sessionInvalidException();
    std::string message = failure.message();
    const std::string kind(httpFailureKindName(failure.kind()));
    // Without this, a failure that has no description would give a blank message.
    if (message.empty()) message = kind;
    ApiException::Details details{.cause = kind};
    if (response) details.statusCode = response->statusCode;
    return ApiException(std::move(message), details);
}

QCoro::Task<HttpResponse> callBackend(const HttpClient& client, HttpRequest request) {
    Outcome<HttpResponse> answer = co_await settle(client.fetch(std::move(request)));
    if (answer.failed()) throwMapped(answer.error());
    HttpResponse response = answer.take();
    if (auto failure = fromStatus(response.statusCode)) throw *failure;
    co_return response;
}

}  // namespace vx
