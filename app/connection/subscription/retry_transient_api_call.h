#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QCoro/QCoroTask>

#include "app/backend/api_exception.h"
#include "app/foundation/async/cancellation.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/time/clock.h"

namespace vx {

// Runs `call` at most three times: an ApiException without a status (no answer came) is tried
// again after 400 ms, then after 800 ms; an answer with a status, and every other failure, passes
// on at once, as does the third failure without answer. A cancelled `lifetime` ends a pause at
// once with the last failure.
template <typename T>
QCoro::Task<T> retryTransientApiCall(std::shared_ptr<Clock> clock, std::function<QCoro::Task<T>()> call,
                                     CancellationToken lifetime = {}) {
    static constexpr std::chrono::milliseconds kPauses[] = {std::chrono::milliseconds(400),
                                                            std::chrono::milliseconds(800)};
    for (int attempt = 0;; ++attempt) {
        Outcome<T> outcome = co_await settle(call());
        if (!outcome.failed() || attempt == 2) co_return outcome.take();
        try {
            std::rethrow_exception(outcome.error());
        } catch (const ApiException& failure) {
            if (failure.statusCode()) throw;
        }
        if (!co_await clock->sleep(kPauses[attempt], lifetime)) co_return outcome.take();
    }
}

}  // namespace vx
