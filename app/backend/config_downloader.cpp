/*
 * Downloads one path over up to two roads and returns the first usable answer. get fills a GetRun,
 * launches the first road and sets a hedge timer; the second road starts when that timer fires or
 * as soon as the first road fails. Each launched road runs downloadRoad inside runRoad, which
 * reports to answered or failed, and whichever settles the run stores the result and wakes get
 * through finish. The run's shared state is guarded by its done flag and no lock, so these
 * callbacks must not run concurrently.
 */
#include "app/backend/config_downloader.h"

#include <algorithm>
#include <map>

#include "app/backend/http_road_transport.h"
#include "app/foundation/async/completion_gate.h"
#include "app/foundation/async/race_state.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/async/with_timeout.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/text/utf8.h"

namespace vx {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;
using SteadyTime = std::chrono::steady_clock::time_point;

std::int64_t millisSince(const Clock& clock, SteadyTime start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start).count();
}

std::string statusText(const std::optional<int>& status) {
    return status ? std::to_string(*status) : std::string("null");
}

// A cancellation can surface as the coroutine's CancelledError or as the HTTP client's cancel
// kind; both give the road's failure the kind "cancelled".
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (const HttpException& http) {
        return http.kind() == HttpFailureKind::cancel;
    } catch (...) {
        return false;
    }
}

bool isHttpFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A JSON object, else none (a value nested deeper than any real answer included); never fails.
std::optional<Json> jsonObject(const std::string& text) {
    std::optional<Json> parsed = decodeUntrustedJson(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

// Tells the backend's own refusal from an error page put up along the way. A 403 with
// {"error":"expired"} is a verdict and is returned as an answer, so the other road is not asked to
// overrule it; a 403 with an HTML page, or a 500 with any body, fails the road.
bool isBackendVerdict(int status, const std::optional<Json>& body) {
    if (status != 401 && status != 403 && status != 404) return false;
    if (!body) return false;
    const auto error = body->find("error");
    return error != body->end() && error->is_string();
}

// The length the answer line reports, in UTF-16 units as the text's characters are counted.
std::size_t characterCount(const std::u32string& text) {
    // A code point above 0xFFFF takes two UTF-16 units: size() counts it once and count_if once
    // more, so one letter and one emoji give 2 + 1 = 3.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char32_t c) { return c > 0xFFFF; })) + text.size();
}

// Prefers the earliest failure that carries a status, since it shows that an answer came back:
// after a "transport" failure and then an "http" one with 502, the 502 is reported. The list must
// not be empty, and the reference points into it.
const RoadFailure& pickFailure(const std::vector<RoadFailure>& failures) {
    for (const RoadFailure& failure : failures) {
        if (failure.status()) return failure;
    }
    return failures.front();
}

// A chunk of the body (none at its end), or none when `limit` passed first.
using Chunk = std::optional<std::optional<std::string>>;

// The limit's timer is set before the chunk is asked for, so a chunk arriving exactly at the
// limit is too late. A chunk that comes later is dropped; the road's token ends its wait.
QCoro::Task<Chunk> nextChunk(std::shared_ptr<Clock> clock, std::shared_ptr<RoadBody> body, Clock::Duration limit) {
    using Next = std::optional<std::string>;
    auto race = std::make_shared<detail::RaceState<Next>>();
    const TimerHandle timer = clock->singleShot(limit, detail::OfferTimeout(race));
    detail::forwardOutcome(body->next(), detail::OfferOutcome<Next>(race, 0));
    // A body that delivers at once has already settled the race, and there is nothing to suspend
    // for.
    if (!race->settled()) {
        detail::RaceAwaiter settled(race);
        co_await settled;
    }
    if (race->winner() == detail::RaceBase::kTimer) co_return Chunk{};
    co_return Chunk(race->outcome().take());
}

// Takes one road to a complete, checked answer or throws a RoadFailure naming what stopped it.
// roadTimeout runs from roadStart and covers headers and body together, while elapsed is counted
// from getStart, so for a road started late it includes the wait before its launch.
QCoro::Task<RoadAnswer> downloadRoad(std::shared_ptr<Clock> clock, ConfigDownloader::Timings timings, ConfigRoad road,
                                     RoadRequest request, CancellationSource source, SteadyTime getStart) {
    const SteadyTime roadStart = clock->monotonicNow();
    const std::shared_ptr<RoadTransport> transport = road.transport;
    Outcome<std::optional<RoadResponse>> opened =
        co_await settle(withTimeout(*clock, transport->send(std::move(request)), timings.roadTimeout));
    if (opened.failed()) {
        throw RoadFailure(road.name, isCancellation(opened.error()) ? "cancelled" : "transport", std::nullopt, 0,
                          opened.error());
    }
    std::optional<RoadResponse> response = opened.take();
    if (!response) {
        source.cancel();  // the headers did not arrive in time
        throw RoadFailure(road.name, "too_slow", std::nullopt, 0);
    }
    // 0 lies outside 200 to 299 and is no verdict, so an answer without a status cannot pass the
    // checks below.
    const int status = response->status.value_or(0);

    std::string bytes;
    if (const std::shared_ptr<RoadBody> body = response->body) {
        for (;;) {
            // The wait is the smaller of the road's remaining time and the stall limit, and
            // deadlineFirst remembers which one it was. With limits of, say, 10 s and 3 s, silence
            // after 4 s waits 3 s and is "stalled"; after 8 s it waits the remaining 2 s and is
            // "too_slow".
            const Clock::Duration left = timings.roadTimeout - (clock->monotonicNow() - roadStart);
            const bool deadlineFirst = left <= timings.stallTimeout;
            Outcome<Chunk> waited = co_await settle(nextChunk(clock, body, std::min(left, timings.stallTimeout)));
            const auto received = static_cast<std::int64_t>(bytes.size());
            if (waited.failed()) {
                source.cancel();  // the body did not complete
                const std::exception_ptr error = waited.error();
                // The status is left out although the headers arrived, so pickFailure ranks a body
                // cut short below an answer that was received whole.
                throw RoadFailure(road.name, isCancellation(error) ? "cancelled" : "transport", std::nullopt, received,
                                  isHttpFailure(error) ? error : nullptr);
            }
            Chunk chunk = waited.take();
            if (!chunk) {
                source.cancel();
                throw RoadFailure(road.name, deadlineFirst ? "too_slow" : "stalled", std::nullopt, received);
            }
            // The outer optional was checked above for the time limit; an empty inner one marks
            // the end of the body.
            if (!*chunk) break;
            bytes += **chunk;
        }
    }

    const auto size = static_cast<std::int64_t>(bytes.size());
    // Runs before the status is judged, so a 502 page that is not valid UTF-8 is reported as
    // "not_json", still with its status.
    const std::optional<std::u32string> decoded = decodeUtf8(bytes);
    if (!decoded) throw RoadFailure(road.name, "not_json", status, size);
    const std::optional<Json> object = jsonObject(bytes);
    const bool success = status >= 200 && status <= 299;
    // A 200 is not enough: a web page or a JSON array in place of an object fails this road and
    // leaves the other one its chance.
    if (success && !object) throw RoadFailure(road.name, "not_json", status, size);
    if (!success && !isBackendVerdict(status, object)) throw RoadFailure(road.name, "http", status, size);
    RoadAnswer answer;
    answer.status = status;
    answer.body = std::move(bytes);
    answer.headers = std::move(response->headers);
    answer.elapsed = clock->monotonicNow() - getStart;
    co_return answer;
}

// One get: its roads, its one completion, the tokens of the roads it launched, their failures.
struct GetRun : std::enable_shared_from_this<GetRun> {
    std::shared_ptr<Clock> clock;
    ConfigDownloader::Timings timings;
    std::vector<ConfigRoad> roads;
    std::string path;
    HttpHeaders headers;
    Query query;
    SteadyTime start;

    // Set once, in finish; results that come in later are dropped by answered and failed.
    bool done = false;
    Outcome<RoadAnswer> result;
    CompletionGate completion;
    // Keyed by road name, and also the record of which roads were launched, so names must differ
    // within a run.
    std::map<std::string, CancellationSource> tokens;
    std::vector<RoadFailure> failures;
    std::size_t launched = 0;
    TimerHandle hedge;

    void launch(std::size_t index);
    void answered(std::size_t index, RoadAnswer answer);
    void failed(std::size_t index, const std::exception_ptr& error);
    void finish();
};

// Holding the run by shared_ptr keeps it alive until this road ends, even when get has long
// returned with the other road's answer.
QCoro::Task<> runRoad(std::shared_ptr<GetRun> run, std::size_t index, QCoro::Task<RoadAnswer> download) {
    Outcome<RoadAnswer> outcome = co_await settle(std::move(download));
    if (outcome.failed()) {
        run->failed(index, outcome.error());
    } else {
        run->answered(index, outcome.take());
    }
}

void GetRun::launch(std::size_t index) {
    // Makes repeated requests harmless: failed asks for index + 1 even after the last road, and
    // the hedge timer may ask for a road that a failure has already started.
    if (index >= roads.size() || done || tokens.contains(roads[index].name)) return;
    // The count and the token are recorded before spawn, because a road that ends at once could
    // re-enter failed, which compares launched with the failures so far.
    ++launched;
    const CancellationSource source;
    tokens.emplace(roads[index].name, source);
    RoadRequest request{path, headers, query, source.token()};
    spawn(runRoad(shared_from_this(), index, downloadRoad(clock, timings, roads[index], std::move(request), source, start)),
          "configuration road " + roads[index].name);
}

void GetRun::answered(std::size_t index, RoadAnswer answer) {
    if (done) return;
    hedge.cancel();
    const std::string& name = roads[index].name;
    for (auto& [road, token] : tokens) {
        if (road != name) token.cancel();  // another road answered
    }
    std::string earlier;
    for (const RoadFailure& failure : failures) {
        if (!earlier.empty()) earlier += ",";
        earlier += failure.road() + ":" + failure.kind();
    }
    logLine(log_tags::kConfigIngressV1,
            name + " answered HTTP " + std::to_string(answer.status) + " in " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(answer.elapsed).count()) +
                "ms (" + std::to_string(characterCount(decodeUtf8(answer.body).value_or(U""))) + " chars); earlier failures: " + earlier);
    // The result must be in place before finish, which resumes the get that takes it.
    result.setValue(std::move(answer));
    finish();
}

void GetRun::failed(std::size_t index, const std::exception_ptr& error) {
    if (done) return;
    const std::string& name = roads[index].name;
    try {
        std::rethrow_exception(error);
    } catch (const RoadFailure& failure) {
        failures.push_back(failure);
    } catch (...) {
        // Anything that is not a RoadFailure is wrapped as one, so failures gains exactly one
        // entry per failed road and the count below holds.
        failures.emplace_back(name, "transport", std::nullopt, 0, error);
    }
    const RoadFailure& last = failures.back();
    logLine(log_tags::kConfigIngressV1, name + " failed: " + last.kind() + " status=" + statusText(last.status()) +
                                            " bytes=" + std::to_string(last.bytes()) + " after " +
                                            std::to_string(millisSince(*clock, start)) + "ms");
    // Starts the next road without waiting for the hedge delay. A failure nested in this call may
    // grow failures and move its elements, so last must not be used after it.
    launch(index + 1);
    // The run fails once no road is left to launch or to wait for. With two roads, the first
    // failure gives 1 failure against 2 launched and the run goes on; the second gives 2, 2 and 2
    // and ends it. done is read again because launch may have finished the run already.
    if (!done && failures.size() == launched && launched == roads.size()) {
        result.setError(std::make_exception_ptr(pickFailure(failures)));
        finish();
    }
}

void GetRun::finish() {
    // Set before the completion, so whatever the resumed get sets off already finds the run
    // closed.
    done = true;
    hedge.cancel();
    completion.complete();  // the waiting get resumes here: nothing may follow
}

}  // namespace

ConfigDownloader::ConfigDownloader(ConfigRoad primary, ConfigRoad direct, std::shared_ptr<Clock> clock,
                                   RoadOverride roadOverride, Timings timings)
    : _primary(std::move(primary)), _direct(std::move(direct)), _clock(std::move(clock)),
      _roadOverride(std::move(roadOverride)), _timings(timings) {}

QCoro::Task<RoadAnswer> ConfigDownloader::get(std::string path, HttpHeaders headers, Query query) {
    auto run = std::make_shared<GetRun>();
    run->clock = _clock;
    run->timings = _timings;
    const std::optional<std::string> forced = _roadOverride ? _roadOverride() : std::nullopt;
    // "direct" drops the primary road and "primary" drops the direct one; no override, or any
    // other text, keeps both, with the primary first.
    if (forced != "direct") run->roads.push_back(_primary);
    if (forced != "primary") run->roads.push_back(_direct);
    run->path = std::move(path);
    run->headers = std::move(headers);
    run->query = std::move(query);
    run->start = _clock->monotonicNow();

    run->launch(0);
    // A single forced road has nothing to hedge with, and a run that ended inside launch needs no
    // timer.
    if (run->roads.size() == 2 && !run->done) {
        // The weak pointer keeps a pending timer from holding a finished run in memory.
        run->hedge = _clock->singleShot(_timings.hedgeDelay, [weak = std::weak_ptr<GetRun>(run)] {
            const std::shared_ptr<GetRun> waiting = weak.lock();
            if (!waiting || waiting->done) return;
            logLine(log_tags::kConfigIngressV1,
                    waiting->roads[0].name + " not finished after " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(waiting->timings.hedgeDelay)
                                           .count()) +
                        "ms - starting " + waiting->roads[1].name);
            waiting->launch(1);
        });
    }
    if (!run->done) co_await run->completion.wait();
    run->hedge.cancel();
    co_return run->result.take();
}

ConfigDownloaderFactory configDownloaderFactory(std::shared_ptr<Clock> clock,
                                                ConfigDownloader::RoadOverride roadOverride) {
    return [clock = std::move(clock), roadOverride = std::move(roadOverride)](
               std::shared_ptr<HttpClient> primary, std::shared_ptr<HttpClient> direct) -> std::unique_ptr<ConfigDownloadApi> {
        // One set of timings serves both the HTTP transports and the downloader's own limits, so
        // their road time-outs agree. The override is handed on as a function and asked again at
        // each get, so a changed choice applies from the next download.
        const ConfigDownloader::Timings timings;
        return std::make_unique<ConfigDownloader>(
            ConfigRoad{"primary", httpRoadTransport(std::move(primary), timings.roadTimeout)},
            ConfigRoad{"direct", httpRoadTransport(std::move(direct), timings.roadTimeout)}, clock, roadOverride,
            timings);
    };
}

}  // namespace vx
