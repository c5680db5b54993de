/*
 * Polls the backend for a version record, compares it with the running version and publishes the
 * verdict. start() polls once and then sets the timer; each poll goes through _pollOnce into the
 * static _poll, which fetches the record, judges it with statusFor and hands the status to the
 * publish callback. Two kinds of counter guard overlaps: _runs tells a waiting start() that it was
 * replaced or disposed, and poll numbers order late answers. The object must be owned by a
 * shared_ptr, because polls find it again through a weak pointer.
 */
#include "app/account/update_checker.h"

#include "app/account/app_version.h"
#include "app/backend/api_exception.h"
#include "app/backend/backend_providers.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/json/json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/version/app_version.h"

namespace vx {
namespace {

std::optional<std::string> textOf(const Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // A number or boolean is taken in its JSON form, so 2 gives the text "2"; an object or array
    // counts as absent.
    if (it->is_number() || it->is_boolean()) return it->dump();
    return std::nullopt;
}

std::optional<std::string> linkOf(const Json& record, const char* key) {
    std::optional<std::string> link = textOf(record, key);
    if (link && !isOpenableUpdateLink(*link)) {
        // The log names the field, not the refused address; the rest of the record still counts.
        logLine(log_tags::kUpdateCheckV1, std::string("dropped a non-https ") + key);
        return std::nullopt;
    }
    return link;
}

bool wasCancelled(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& failure) {
        return failure.cause() == "cancel";
    } catch (...) {
        return false;
    }
}

const char* severityName(UpdateSeverity severity) {
    switch (severity) {
    case UpdateSeverity::updateAvailable: return "update_available";
    case UpdateSeverity::updateRequired: return "update_required";
    default: return "ok";
    }
}

}  // namespace

UpdateChecker::UpdateChecker(std::shared_ptr<ApiClient> api, std::shared_ptr<Clock> clock, Publish publish,
                             std::string current)
    : UpdateChecker([api = std::move(api)](CancellationToken token) { return api->fetchClientVersion(token); },
                    std::move(clock), std::move(publish), std::move(current)) {}

UpdateChecker::UpdateChecker(Fetch fetch, std::shared_ptr<Clock> clock, Publish publish, std::string current)
    : _publish(std::move(publish)), _fetch(std::move(fetch)), _current(std::move(current)), _clock(std::move(clock)) {}

UpdateChecker::~UpdateChecker() = default;

std::optional<UpdateStatus> UpdateChecker::statusFor(const Json& record, std::string_view current) {
    if (!record.is_object()) return std::nullopt;
    std::optional<std::string> latest = textOf(record, "latest");
    std::optional<std::string> minRequired = textOf(record, "min_required");
    if (latest && latest->empty()) latest.reset();
    // An empty minimum is no minimum, but the status keeps the text as the answer gave it.
    const bool hasMinimum = minRequired && !minRequired->empty();
    // A minimum alone still decides: an answer may name only what is no longer allowed.
    if (!latest && !hasMinimum) return std::nullopt;
    UpdateStatus status = UpdateStatus::initial();
    status.current = std::string(current);
    // The minimum is checked first, so it outranks the latest version: for 1.2.0 with latest
    // 1.4.0, a minimum of 1.3.0 gives updateRequired and one of 1.1.0 gives updateAvailable.
    if (hasMinimum && AppVersion::compare(current, *minRequired) < 0) {
        status.severity = UpdateSeverity::updateRequired;
    } else if (latest && AppVersion::compare(current, *latest) < 0) {
        status.severity = UpdateSeverity::updateAvailable;
    }
    status.latest = std::move(latest);
    status.minRequired = std::move(minRequired);
    status.androidApkUrl = linkOf(record, "android_apk_url");
    status.windowsZipUrl = linkOf(record, "windows_zip_url");
    status.changelog = textOf(record, "changelog");
    return status;
}

QCoro::Task<> UpdateChecker::start() {
    _timer.cancel();
    // With two starts in a row, the first holds run 1 and the second raises _runs to 2, so the
    // first leaves after its poll and sets no timer.
    const std::uint64_t run = ++_runs;
    const std::weak_ptr<UpdateChecker> weak = weak_from_this();
    co_await _pollOnce();
    const auto self = weak.lock();
    // Disposed or started again meanwhile: that call decides about the timer.
    if (!self || self->_runs != run) co_return;
    // The callback holds a weak pointer, so the timer does not keep the checker alive.
    self->_timer = self->_clock->periodic(kPollInterval, [weak] {
        if (const auto self = weak.lock()) spawn(self->_pollOnce(), log_tags::kUpdateCheckV1);
    });
}

void UpdateChecker::dispose() {
    ++_runs;
    _timer.cancel();
    // A request still on its way would otherwise hold the network past the application's end.
    _requests.cancel();
    // A fresh source lets a later start() work. The old one must be cancelled before it is
    // replaced, since the running polls hold its tokens.
    _requests = CancellationSource();
}

// What the poll needs is copied into its parameters here, so its frame stays valid if the checker
// is destroyed while it waits.
QCoro::Task<> UpdateChecker::_pollOnce() { return _poll(weak_from_this(), _fetch, _requests.token(), ++_pollsStarted); }

QCoro::Task<> UpdateChecker::_poll(std::weak_ptr<UpdateChecker> self, Fetch fetch, CancellationToken token,
                                   std::uint64_t poll) {
    QCoro::Task<Json> request = fetch(token);
    Outcome<Json> answer = co_await settle(std::move(request));
    const auto checker = self.lock();
    // A cancelled token drops even an answer that did arrive, so polls begun before dispose()
    // publish nothing after it.
    if (!checker || token.isCancelled()) co_return;
    if (answer.failed()) {
        // Cancelled with the network at shutdown: the checks were stopped, nothing failed.
        logLine(log_tags::kUpdateCheckV1,
                std::string(wasCancelled(answer.error()) ? "poll stopped: " : "poll failed: ") +
                    describeException(answer.error()));
        co_return;
    }
    // Polls may overlap; an answer to an older poll never replaces a newer one's verdict.
    if (poll < checker->_newestApplied) co_return;
    std::optional<UpdateStatus> status = statusFor(answer.take(), checker->_current);
    if (!status) co_return;
    // Set only once there is a verdict: if poll 4 fails, poll 3 may still publish, but after 4 has
    // published, 3 is dropped.
    checker->_newestApplied = poll;
    logLine(log_tags::kUpdateCheckV1, std::string("verdict ") + severityName(status->severity));
    checker->_publish(std::move(*status));
}

const Provider<std::string> updateCheckVersionProvider{[](const ProviderRef&) { return std::string(kAppVersion); }};

const Provider<std::shared_ptr<UpdateChecker>> updateCheckerProvider{[](const ProviderRef& ref) {
    // The publish callback keeps this raw pointer, so the container must outlive the polls. The
    // dispose hook below cancels them, and a cancelled poll returns before it publishes.
    ProviderContainer* container = &ref.container();
    auto checker = std::make_shared<UpdateChecker>(
        ref.read(apiClientProvider), ref.read(clockProvider),
        [container](UpdateStatus status) { container->set(updateStatusProvider, std::move(status)); },
        ref.read(updateCheckVersionProvider));
    ref.onDispose([weak = std::weak_ptr<UpdateChecker>(checker)] {
        if (const auto c = weak.lock()) c->dispose();
    });
    return checker;
}};

}  // namespace vx
