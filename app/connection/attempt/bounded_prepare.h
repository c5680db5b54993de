#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QCoro/QCoroTask>

#include "app/connection/attempt/full_vpn_prepare_outcome.h"
#include "app/connection/controller/vpn_controller_services.h"
#include "app/foundation/async/completion_gate.h"
#include "app/foundation/time/clock.h"

namespace vx {

class FullVpnCanaryClient;

enum class LateAdoptDecision { adopt, nothingToStore, accountChanged, sessionReplaced, supersededByNewer };
std::string_view lateAdoptName(LateAdoptDecision decision);

// Statuses after which the stored issued configuration may serve instead of a fresh one.
bool fullVpnMayUseStoredIssue(const std::optional<std::string>& status);

LateAdoptDecision decideLateFullVpnAdopt(const std::optional<std::string>& accountNow,
                                         const std::optional<std::string>& tokenNow,
                                         const std::optional<std::string>& tokenAtStart,
                                         std::int64_t claimedWriteGeneration, const FullVpnPrepareOutcome& outcome,
                                         const std::string& prepareAccount, std::int64_t prepareGeneration);

// A prepare bounded in time. An answer that outran its bound lives on as the late answer: when it
// arrives it may be stored as the candidate for the next connect, and the running attempt may
// still try it. Generations keep an older prepare from overwriting what a newer one wrote, and
// turn answers that no longer belong to the attempt into "superseded". UI thread only.
class BoundedPrepare : public std::enable_shared_from_this<BoundedPrepare> {
public:
    using Duration = Clock::Duration;

    static constexpr Duration kDefaultBound = std::chrono::seconds(20);
    static constexpr Duration kLateDoorReserve = std::chrono::seconds(8);
    static constexpr Duration kPollInterval = std::chrono::milliseconds(100);

    BoundedPrepare(std::shared_ptr<Clock> clock, std::shared_ptr<FullVpnCanaryClient> canary,
                   UserStorageSource storage);

    QCoro::Task<FullVpnPrepareOutcome> prepare(std::string accountId, Duration bound,
                                               std::optional<std::string> locationId);
    // Makes every prepare of now obsolete (its answer becomes "superseded").
    void supersede() { ++_prepareGeneration; }
    std::int64_t currentGeneration() const { return _currentGeneration; }
    // True once per generation, and never for one older than a generation that wrote.
    bool claimWrite(std::int64_t generation);

    // A late answer of `generation` may still bring a door: it is running, or it brought a
    // prepared body.
    bool lateAnswerMayFollow(std::int64_t generation) const;
    // The stored candidate that offers a door `currentBody` does not, waiting for the late answer
    // at most until 8 s before the deadline (`remaining(20 s)` minus 8 s). None otherwise.
    // `beforeWait` runs once, only when there is something to wait for.
    QCoro::Task<std::optional<Json>> lateCandidateFor(std::string accountId, std::optional<std::string> locationId,
                                                      std::optional<Json> currentBody, std::int64_t generation,
                                                      std::function<bool()> superseded,
                                                      std::function<Duration(Duration)> remaining,
                                                      std::function<QCoro::Task<>()> beforeWait);

private:
    struct Fetch {
        CompletionGate done;
        std::optional<FullVpnPrepareOutcome> outcome;
        std::exception_ptr error;  // how the prepare failed, when it did
        // The answer has arrived and its adoption (storing it, or not) has ended.
        CompletionGate settled;
    };
    struct LateAnswer {
        std::int64_t generation = 0;
        std::shared_ptr<Fetch> fetch;
    };

    QCoro::Task<> _adoptLate(std::string accountId, std::shared_ptr<Fetch> fetch,
                             std::optional<std::string> tokenAtStart, std::optional<std::string> locationId,
                             std::int64_t generation);
    QCoro::Task<> _adopt(std::string accountId, std::shared_ptr<Fetch> fetch, std::optional<std::string> tokenAtStart,
                         std::optional<std::string> locationId, std::int64_t generation);
    bool _refused(const std::optional<LateAnswer>& late) const;
    QCoro::Task<std::optional<Json>> _offeringCandidate(std::string accountId, std::optional<std::string> locationId,
                                                        std::optional<Json> currentBody);

    std::shared_ptr<Clock> _clock;
    std::shared_ptr<FullVpnCanaryClient> _canary;
    UserStorageSource _storage;
    std::int64_t _prepareGeneration = 0;
    std::int64_t _currentGeneration = 0;
    std::int64_t _claimedWriteGeneration = 0;
    std::optional<LateAnswer> _lateAnswer;
};

}  // namespace vx
