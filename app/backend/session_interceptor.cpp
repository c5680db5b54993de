/*
 * Settles for each request whether it waits for the session, fails or goes out, and writes its
 * Authorization header last. The token is read from the shared bearer again after the wait, so a
 * session restored in the meantime is the one sent. attachSession puts this step into a client's
 * chain.
 */
#include "app/backend/session_interceptor.h"

#include <algorithm>

#include "app/backend/session_not_restored_exception.h"

namespace vx {

SessionInterceptor::SessionInterceptor(std::shared_ptr<SessionBearer> bearer, ApiEndpoints endpoints,
                                       std::shared_ptr<Clock> clock)
    : _bearer(std::move(bearer)), _endpoints(std::move(endpoints)), _clock(std::move(clock)) {}

QCoro::Task<> SessionInterceptor::onRequest(HttpRequest& request) {
    // Keep what the wait needs: the interceptor's owner may let go of it meanwhile.
    const std::shared_ptr<SessionBearer> bearer = _bearer;
    const std::shared_ptr<Clock> clock = _clock;
    const ApiEndpoints endpoints = _endpoints;

    const bool needsSession = requiresSession(endpoints, request.url);
    if (needsSession && !bearer->token() && !bearer->restoreSettled()) {
        co_await bearer->restored(*clock, kSessionRestoreWait);
    }
    // A restore that settled without a token and without an unreadable reason is let through: the
    // request then goes out with no session.
    if (needsSession && !bearer->token() && (!bearer->restoreSettled() || bearer->unreadableReason())) {
        const bool unreadable = bearer->unreadableReason().has_value();
        throw HttpException(HttpFailureKind::unknown,
                            unreadable ? "account storage unreadable" : "session not restored yet", request.url,
                            std::nullopt, std::make_exception_ptr(SessionNotRestoredException(unreadable)));
    }
    // Removed even when no token follows, so a value set earlier cannot travel to a foreign host.
    request.headers.remove("Authorization");
    if (bearer->token() && isOwnApiHost(endpoints, request.url)) {
        request.headers.set("Authorization", "Bearer " + *bearer->token());
    }
}

void attachSession(HttpClient& client, std::shared_ptr<SessionBearer> bearer, const ApiEndpoints& endpoints) {
    const auto& interceptors = client.interceptors();
    // The check goes by type alone: an interceptor holding another bearer also counts, and the new
    // bearer is then not installed.
    const bool present = std::any_of(interceptors.begin(), interceptors.end(), [](const auto& interceptor) {
        return dynamic_cast<const SessionInterceptor*>(interceptor.get()) != nullptr;
    });
    if (!present) client.addInterceptor(std::make_shared<SessionInterceptor>(std::move(bearer), endpoints, client.environment().sharedClock()));
}

}  // namespace vx
