/*
 * Keeps the exceptions screen's view in step with the stored settings. Loading publishes what is
 * stored, then what the device says about the listed programs. Edits pass through _edit, which
 * queues them, lets a lambda build changed settings from the current ones, and leaves saving and
 * publishing to _commit. applyWith runs the caller's re-apply and then reloads the settings. The
 * controller can be disposed during a wait, so the longer coroutines hold a shared pointer to it,
 * and views are published through _publish.
 */
#include "app/exceptions_runtime/vpn_exceptions_controller.h"

#include "app/exceptions/unicode_text.h"
#include "app/exceptions/vpn_exception_domain.h"
#include "app/exceptions/vpn_exception_program_checks.h"
#include "app/exceptions/vpn_exceptions_model.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"

namespace vx {
namespace {

constexpr std::string_view kAppListed = "Это приложение уже в списке.";
constexpr std::string_view kSiteListed = "Этот сайт уже в списке.";

}  // namespace

VpnExceptionsController::VpnExceptionsController(StorageSource storage, std::shared_ptr<VpnExceptionsRuntime> runtime,
                                                 std::shared_ptr<VpnExceptionsDevice> device)
    : StateController<VpnExceptionsView>(VpnExceptionsView{}),
      _storage(std::move(storage)),
      _runtime(std::move(runtime)),
      _device(std::move(device)) {}

// Drops the view once the controller is disposed, so a coroutine that finishes late can still call
// it.
void VpnExceptionsController::_publish(VpnExceptionsView view) {
    if (!disposed()) setState(std::move(view));
}

// Shows the stored state before asking about eligibility, so the screen need not wait for that
// answer. A second _show follows only if the answer changed something.
QCoro::Task<> VpnExceptionsController::load() {
    const auto self = shared_from_this();
    co_await _show();
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    const bool changed = co_await _runtime->refreshEligibility(storage, VpnExceptionsRuntime::kScreenEligibilityAge);
    if (changed && !disposed()) {
        co_await _show();
    }
}

QCoro::Task<> VpnExceptionsController::_show() {
    const auto self = shared_from_this();
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    VpnExceptionsSettings settings = co_await _runtime->load(storage);
    // Collected before the catalog is marked seen, so the badges show on this visit although the
    // stored settings may already count them as seen.
    std::vector<std::string> newIds;
    for (const CatalogService& service : _runtime->catalog().services) {
        if (settings.isNew(service)) newIds.push_back(service.id);
    }
    if (!newIds.empty()) {
        VpnExceptionsSettings seen = markCatalogSeen(settings, _runtime->catalog());
        Outcome<void> stored = co_await settle(_runtime->save(storage, seen));
        if (stored.failed()) {
            // The list still shows; its badges come again at the next visit.
            logLine(log_tags::kVpnExceptionsV1,
                    "the catalog could not be marked seen: " + describeException(stored.error()));
        } else {
            // Taken over only after a successful save, so the view doesn't claim a state that was
            // never stored.
            settings = std::move(seen);
        }
    }
    if (disposed()) {
        co_return;
    }
    // Starts from the current view to keep the fields not set here, such as `applying` and
    // `lastOutcome`.
    VpnExceptionsView view = state();
    view.loaded = true;
    view.eligible = _runtime->accountEligible();
    view.settings = settings;
    view.newIds = std::move(newIds);
    _publish(std::move(view));
    co_await refreshDevice();
}

QCoro::Task<> VpnExceptionsController::refreshDevice() {
    const auto self = shared_from_this();
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    co_await _runtime->load(storage);
    if (disposed()) {
        co_return;
    }
    std::vector<std::string> paths;
    for (const CustomApp& app : state().settings.apps) paths.push_back(app.id);
    const std::shared_ptr<VpnExceptionsDevice> device = _device;
    std::set<std::string> installed = co_await device->installed(std::move(paths));
    if (disposed()) {
        co_return;
    }
    // Read again after the wait, since an edit may have published in the meantime and an older
    // copy would undo it on screen.
    VpnExceptionsView view = state();
    view.windowsFound.clear();
    view.installed = std::move(installed);
    view.installedChecked = true;
    _publish(std::move(view));
}

// Holds no shared pointer of its own: _edit, its only caller, keeps the controller alive and the
// edit's turn taken until this is done.
QCoro::Task<> VpnExceptionsController::_commit(std::shared_ptr<UserStorage> storage, VpnExceptionsSettings settings) {
    settings.held.reset();  // any stored edit ends a hold-back
    Outcome<void> stored = co_await settle(_runtime->save(storage, settings));
    if (stored.failed()) {
        // The screen shows what is really stored, and hears why its edit did not land.
        VpnExceptionsView view = state();
        // The runtime's settings, not the edit that failed to save.
        view.settings = _runtime->settings();
        _publish(std::move(view));
        // Passes the stored failure on to whoever asked for the edit, so the success path below is
        // not reached.
        stored.take();
    }
    VpnExceptionsView view = state();
    view.settings = std::move(settings);
    // The last re-apply's result says nothing about the settings just saved.
    view.lastOutcome.reset();
    _publish(std::move(view));
}

QCoro::Task<std::optional<std::string>> VpnExceptionsController::_edit(Edit edit, bool refreshAfter) {
    const auto self = shared_from_this();
    // Taken before the settings are read and held to the end of the coroutine. If two sites are
    // added quickly, the second edit waits and starts from the list with the first in it;
    // otherwise its save would drop the first. An edit awaited from inside this turn would wait on
    // itself, so refreshDevice must not start one.
    AsyncSerialLock::Turn turn = co_await _edits.acquire();
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    std::string message;
    // The settings the edit before this one stored (the view keeps them while it is shown).
    std::optional<VpnExceptionsSettings> next = edit(disposed() ? _runtime->settings() : state().settings, message);
    if (!next) {
        co_return message;
    }
    co_await _commit(storage, std::move(*next));
    // Needed when the edit can bring in programs that the last device check did not cover.
    if (refreshAfter && !disposed()) {
        co_await refreshDevice();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> VpnExceptionsController::addApp(InstalledApp app) {
    // Copied here because the edit runs later, when its turn comes.
    const std::optional<std::string> windowsDir = _runtime->windowsFolder();
    co_return co_await _edit(
        [app, windowsDir](const VpnExceptionsSettings& settings, std::string& message) -> std::optional<VpnExceptionsSettings> {
            std::optional<AppRejection> rejection = checkWindowsExePath(app.id, windowsDir);
            // Applies only to a path that passed the check, so a bad path is reported before the
            // browser refusal.
            if (!rejection && app.isBrowser) rejection = AppRejection::browser;
            if (rejection) {
                // Qualified because the parameter `message` hides the function of that name.
                message = std::string(vx::message(*rejection));
                return std::nullopt;
            }
            // Both sides are normalized and lowercased before comparing, as Windows paths ignore
            // case: C:\Apps\Tool.exe and c:\apps\tool.exe count as one program.
            const std::string id = toLowerUnicode(normalizeWindowsExePath(app.id));
            for (const CustomApp& listed : settings.apps) {
                if (toLowerUnicode(normalizeWindowsExePath(listed.id)) == id) {
                    message = std::string(kAppListed);
                    return std::nullopt;
                }
            }
            VpnExceptionsSettings next = settings;
            // Stores the path as it was given, not the comparison key. The new entry starts
            // switched on.
            next.apps.push_back({app.id, app.label, true});
            return next;
        },
        true);
}

QCoro::Task<> VpnExceptionsController::removeApp(std::string id) {
    co_await _edit(
        [id](const VpnExceptionsSettings& settings, std::string&) -> std::optional<VpnExceptionsSettings> {
            VpnExceptionsSettings next = settings;
            // Compares the id exactly, with no normalizing, so callers must pass it as it is
            // stored. An unknown id removes nothing, but the settings are still saved.
            std::erase_if(next.apps, [&](const CustomApp& app) { return app.id == id; });
            return next;
        },
        false);
}

QCoro::Task<> VpnExceptionsController::setAppOn(std::string id, bool on) {
    co_await _edit(
        [id, on](const VpnExceptionsSettings& settings, std::string&) -> std::optional<VpnExceptionsSettings> {
            VpnExceptionsSettings next = settings;
            for (CustomApp& app : next.apps) {
                // Matches the stored id exactly; an unknown one changes no entry, yet the save
                // still happens.
                if (app.id == id) app.on = on;
            }
            return next;
        },
        false);
}

QCoro::Task<std::optional<std::string>> VpnExceptionsController::addSite(std::string typed) {
    co_return co_await _edit(
        [typed](const VpnExceptionsSettings& settings, std::string& message) -> std::optional<VpnExceptionsSettings> {
            // Gives either a domain or a rejection; the rejection may be read only when the text
            // was not accepted.
            const DomainCheck check = checkExceptionDomain(typed);
            if (!check.accepted()) {
                message = std::string(vx::message(*check.rejection));
                return std::nullopt;
            }
            for (const CustomSite& site : settings.sites) {
                // Plain equality is enough because addSite stores the checked domain and not the
                // typed text.
                if (site.domain == *check.domain) {
                    message = std::string(kSiteListed);
                    return std::nullopt;
                }
            }
            VpnExceptionsSettings next = settings;
            next.sites.push_back({*check.domain, true});
            return next;
        },
        false);
}

QCoro::Task<> VpnExceptionsController::removeSite(std::string domain) {
    co_await _edit(
        [domain](const VpnExceptionsSettings& settings, std::string&) -> std::optional<VpnExceptionsSettings> {
            VpnExceptionsSettings next = settings;
            // Expects the domain as stored; what the user typed may differ from it.
            std::erase_if(next.sites, [&](const CustomSite& site) { return site.domain == domain; });
            return next;
        },
        false);
}

QCoro::Task<> VpnExceptionsController::setSiteOn(std::string domain, bool on) {
    co_await _edit(
        [domain, on](const VpnExceptionsSettings& settings, std::string&) -> std::optional<VpnExceptionsSettings> {
            VpnExceptionsSettings next = settings;
            for (CustomSite& site : next.sites) {
                if (site.domain == domain) site.on = on;
            }
            return next;
        },
        false);
}

QCoro::Task<> VpnExceptionsController::removeService(std::string id) {
    // The catalog itself stays as it is; the removal is recorded in the user's settings.
    co_await _edit([id](const VpnExceptionsSettings& settings,
                        std::string&) -> std::optional<VpnExceptionsSettings> { return hideService(settings, id); },
                   false);
}

QCoro::Task<> VpnExceptionsController::setServiceOn(std::string id, bool on) {
    co_await _edit([id, on](const VpnExceptionsSettings& settings, std::string&)
                       -> std::optional<VpnExceptionsSettings> { return setServiceEnabled(settings, id, on); },
                   false);
}

QCoro::Task<> VpnExceptionsController::setMasterOn(bool on) {
    co_await _edit(
        [on](const VpnExceptionsSettings& settings, std::string&) -> std::optional<VpnExceptionsSettings> {
            VpnExceptionsSettings next = settings;
            next.masterChoice = on;
            return next;
        },
        false);
}

QCoro::Task<> VpnExceptionsController::reset() {
    // No eligibility verdict yet counts as off.
    const bool masterDefault = _runtime->eligibility() && _runtime->eligibility()->defaultsOn;
    const std::shared_ptr<VpnExceptionsRuntime> runtime = _runtime;
    // Ignores the settings it is handed, since the defaults replace them whole, but still takes
    // its turn so that no other queued edit overlaps it. The device is asked again because the
    // program list may have changed.
    co_await _edit([masterDefault, runtime](const VpnExceptionsSettings&, std::string&)
                       -> std::optional<VpnExceptionsSettings> { return resetToDefaults(masterDefault, runtime->catalog()); },
                   true);
}

// Publishes the busy state, runs the operation, then publishes its result with freshly loaded
// settings. A failed operation becomes the outcome `failed` and is not thrown to the caller.
QCoro::Task<VpnExceptionsApplyOutcome> VpnExceptionsController::applyWith(ReapplyOperation operation) {
    const auto self = shared_from_this();
    VpnExceptionsView applying = state();
    applying.applying = true;
    applying.lastOutcome.reset();
    _publish(std::move(applying));

    // Both failure paths below only log and leave this value standing.
    VpnExceptionsApplyOutcome outcome = VpnExceptionsApplyOutcome::failed;
    try {
        // settle catches a failure inside the task. A throw from operation() itself, before there
        // is a task, goes to the catch block; calling an empty std::function is one such case.
        Outcome<VpnExceptionsApplyOutcome> ran = co_await settle(operation());
        if (ran.failed()) {
            logLine(log_tags::kVpnExceptionsV1, "the re-apply failed: " + describeException(ran.error()));
        } else {
            outcome = ran.take();
        }
    } catch (...) {
        logLine(log_tags::kVpnExceptionsV1, "the re-apply failed: " + describeException(std::current_exception()));
    }
    const std::shared_ptr<UserStorage> storage = co_await _storage();
    // Loaded again because the view's copy dates from before the operation ran.
    const VpnExceptionsSettings settings = co_await _runtime->load(storage);
    if (!disposed()) {
        VpnExceptionsView view = state();
        view.applying = false;
        view.lastOutcome = outcome;
        view.settings = settings;
        _publish(std::move(view));
        co_await refreshDevice();
    }
    // Returned even if the controller was disposed meanwhile; only the view update is skipped.
    co_return outcome;
}

// Stores nothing: a picked program enters the settings through addApp. The local device pointer is
// all that is needed during the wait, so the controller may go away.
QCoro::Task<std::optional<InstalledApp>> VpnExceptionsController::pickProgram() {
    const std::shared_ptr<VpnExceptionsDevice> device = _device;
    co_return co_await device->pickProgram();
}

}  // namespace vx
