/*
 * Runs the settings screen: loads the stored preferences, mirrors them into optional fields that
 * the view reads, and carries out user actions as coroutines. The void entry points mostly spawn a
 * flow and return at once, and the flows report new state through changed(). bootstrap() fills the
 * mirrors; the switches count as enabled once the sound value is present. A flow can outlast the
 * model, so those that touch members after a suspension first copy the shared _alive flag and
 * check it on resuming. Work that must finish regardless uses local copies of the service
 * callables instead of members.
 */
#include "app/screen_models/settings_screen_model.h"

#include <QUrl>

#include "app/account/history/ai_history_db.h"
#include "app/connection/cues/audio_manager.h"
#include "app/connection/cues/in_app_notifier.h"
#include "app/dormant/oem_helper.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/version/app_version.h"
#include "app/screen_models/screen_links.h"
#include "app/settings/settings_batch.h"
#include "app/settings/settings_table.h"
#include "app/settings/storage_providers.h"
#include "app/settings/user_storage.h"

namespace vx {

namespace {

void logFailure(std::string_view what, const std::exception_ptr& error) {
    logLine(log_tags::kScreensV1, std::string("settings: ") + std::string(what) + ": " + describeException(error));
}

// The caches the dialog names: the subscription, the issued configurations and per-location entries
// (the store's own clear-cache set), the default route's last good entry and the access snapshot.
QCoro::Task<> clearFullVpnCaches(std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> source) {
    // The callable is a by-value parameter, so the coroutine frame owns it across suspensions. A
    // throw at one step skips the later ones and reaches the caller, which settles it.
    const std::shared_ptr<UserStorage> storage = co_await source();
    co_await storage->clearCache();
    co_await storage->lastGoodEntry().clear();
    // Both access keys go into one batch, so the store receives their removal in a single apply()
    // rather than as two writes.
    SettingsBatch batch;
    batch.remove(std::string(storage_keys::kAccessSnapshot));
    batch.remove(std::string(storage_keys::kAccessGranted));
    co_await storage->store().apply(std::move(batch));
}

}  // namespace

// An account with a valid chat id that is not verified counts as not linked, so the screen then
// offers signing in rather than switching accounts.
bool accountIsLinked(const UserStorage& storage) {
    const AccountRecord account = storage.account();
    return isValidChatId(account.chatId()) && account.verified();
}

// The callables keep a plain pointer to the container, so it must outlive every copy of these
// services, including copies held by flows still running after the model is gone.
SettingsScreenServices SettingsScreenServices::from(ProviderContainer& container) {
    ProviderContainer* const c = &container;
    return {
        .storage = [c]() -> QCoro::Task<std::shared_ptr<UserStorage>> { co_return co_await c->future(userStorageProvider); },
        .reloadStorage = [c] { c->invalidate(userStorageProvider); },
        .applySound = [c](bool on) -> QCoro::Task<> {
            // The local pointer keeps the player alive until setEnabled() has finished, whatever
            // the container does with its own reference meanwhile.
            const std::shared_ptr<AudioManager> audio = c->read(audioManagerProvider);
            co_await audio->setEnabled(on);
        },
        .showTestNotice = [c] { c->read(inAppNotifierProvider)->showTest(); },
        .notificationsGranted = []() -> QCoro::Task<bool> { co_return co_await OemHelper::instance()->notificationsGranted(); },
        .clearHistory = [c]() -> QCoro::Task<> {
            const std::shared_ptr<AiHistoryDb> db = c->read(aiHistoryDbProvider);
            co_await db->clear();
        },
        .exceptionsEligible = [c](std::shared_ptr<UserStorage> store) -> QCoro::Task<bool> {
            const std::shared_ptr<VpnExceptionsRuntime> runtime = c->read(vpnExceptionsRuntimeProvider);
            // Loading is awaited first, so that the verdict is read after the runtime has been
            // given this store.
            co_await runtime->load(std::move(store));
            co_return runtime->accountEligible();
        },
        .refreshExceptions = [c](std::shared_ptr<UserStorage> store, std::chrono::seconds maxAge) -> QCoro::Task<bool> {
            const std::shared_ptr<VpnExceptionsRuntime> runtime = c->read(vpnExceptionsRuntimeProvider);
            co_return co_await runtime->refreshEligibility(std::move(store), maxAge);
        },
        .exit = AccountExitServices::from(container),
        .privacyUrl = std::string(screen_links::kPrivacyPage),
        .ipCheckUrl = std::string(screen_links::kIpCheckPage),
    };
}

SettingsScreenModel::SettingsScreenModel(SettingsScreenServices services, std::shared_ptr<ScreenHost> host,
                                         QObject* parent)
    : QObject(parent), _services(std::move(services)), _host(std::move(host)) {}

// Suspended flows hold their own reference to the flag, so they can still read it after the model
// is destroyed. It is a plain bool: flows must resume on the thread that destroys the model.
SettingsScreenModel::~SettingsScreenModel() { *_alive = false; }

QString SettingsScreenModel::version() { return QString::fromUtf8(kAppVersion.data(), qsizetype(kAppVersion.size())); }

void SettingsScreenModel::start() { spawn(bootstrap(), "settings screen start"); }
void SettingsScreenModel::setSound(bool on) { spawn(toggleSound(on), "settings sound switch"); }
void SettingsScreenModel::setConnectAtStart(bool on) { spawn(toggleConnectAtStart(on), "settings start switch"); }
void SettingsScreenModel::setVpnNotices(bool on) { spawn(toggleVpnNotices(on), "settings notices switch"); }
void SettingsScreenModel::setFallbackNotices(bool on) { spawn(toggleFallbackNotices(on), "settings fallback switch"); }
void SettingsScreenModel::fireTestNotification() { _services.showTestNotice(); }
void SettingsScreenModel::openLogin() { spawn(runOpenLogin(), "settings login"); }
void SettingsScreenModel::logout() { spawn(runLogout(), "settings logout"); }
void SettingsScreenModel::clearCache() { spawn(runClearCache(), "settings clear cache"); }
void SettingsScreenModel::openPrivacy() { spawn(openPage(_services.privacyUrl, kPrivacyFailed), "settings privacy page"); }
void SettingsScreenModel::openIpCheck() { spawn(openPage(_services.ipCheckUrl, kTraceFailed), "settings ip check page"); }

// Publishes in stages, so the switches and the account block do not wait for the exceptions
// feature: stored values first, then the exceptions verdict, then a refreshed one. A failure in a
// later stage is logged and leaves what is already shown.
QCoro::Task<> SettingsScreenModel::bootstrap() {
    const std::shared_ptr<bool> alive = _alive;
    Outcome<std::shared_ptr<UserStorage>> opened = co_await settle(_services.storage());
    // A throw arrives here as a failed Outcome, so this one check covers both branches before
    // either goes on.
    if (!*alive) co_return;
    if (opened.failed()) {
        logFailure("store", opened.error());
        co_return;  // the switches stay disabled
    }
    const std::shared_ptr<UserStorage> storage = opened.take();
    const PreferencesRecord prefs = storage->preferences();
    // Until these are filled the getters return fallbacks, such as on for sound and off for
    // connecting at start. Filling the sound value also makes switchesEnabled() true.
    _sound = prefs.soundEnabled();
    _connectAtStart = prefs.autoConnectOnStart();
    _vpnNotices = prefs.notifyVpnEnabled();
    _fallbackNotices = prefs.notifyAutoFallbackEnabled();
    _linked = accountIsLinked(*storage);
    emit changed();

    Outcome<bool> eligible = co_await settle(_services.exceptionsEligible(storage));
    if (!*alive) co_return;
    if (eligible.failed()) {
        logFailure("exceptions load", eligible.error());
        co_return;
    }
    _exceptionsShown = eligible.take();
    emit changed();

    Outcome<bool> refreshed = co_await settle(_services.refreshExceptions(storage, kExceptionsMaxAge));
    if (!*alive) co_return;
    if (refreshed.failed()) {
        logFailure("exceptions refresh", refreshed.error());
        co_return;
    }
    // False means the refresh did not change the verdict, so the entry stays as shown and nothing
    // is loaded again.
    if (!refreshed.take()) co_return;
    // The refresh tells only that the verdict changed, not what it is now, so it has to be asked
    // for once more.
    Outcome<bool> again = co_await settle(_services.exceptionsEligible(storage));
    if (!*alive) co_return;
    if (again.failed()) {
        logFailure("exceptions load", again.error());
        co_return;
    }
    _exceptionsShown = again.take();
    emit changed();
}

// Static and given everything by value, so it never touches the model and can complete after the
// model is destroyed. Failures to open the store or to save are thrown to _write(), which settles
// them.
QCoro::Task<> SettingsScreenModel::writeSwitch(std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> source,
                                              Switch which, bool on) {
    const std::shared_ptr<UserStorage> storage = co_await source();
    PreferencesRecord prefs = storage->preferences();
    switch (which) {
        case Switch::sound: co_await prefs.setSoundEnabled(on); break;
        case Switch::connectAtStart: co_await prefs.setAutoConnectOnStart(on); break;
        case Switch::vpnNotices: co_await prefs.setNotifyVpnEnabled(on); break;
        case Switch::fallbackNotices: co_await prefs.setNotifyAutoFallbackEnabled(on); break;
    }
}

// Returns a reference into the model, so use it only while the model is alive. The last case
// breaks out to the final return, which gives every path a value.
std::optional<bool>& SettingsScreenModel::_slot(Switch which) {
    switch (which) {
        case Switch::sound: return _sound;
        case Switch::connectAtStart: return _connectAtStart;
        case Switch::vpnNotices: return _vpnNotices;
        case Switch::fallbackNotices: break;
    }
    return _fallbackNotices;
}

// Shows the requested value at once and writes it afterwards. A failed write is followed by a
// fresh read of the store, so the switch ends on the stored value instead of the requested one.
QCoro::Task<> SettingsScreenModel::_write(Switch which, bool on) {
    const std::shared_ptr<bool> alive = _alive;
    // The write and the sound player's switch still complete after the screen closed.
    const auto storage = _services.storage;
    const auto applySound = _services.applySound;
    // This comes before any suspension, while the model is certain to exist, so it needs no _alive
    // check.
    _slot(which) = on;
    emit changed();
    Outcome<void> written = co_await settle(writeSwitch(storage, which, on));
    if (written.failed()) {
        logFailure("switch write", written.error());
        if (!*alive) co_return;
        // Show what the store holds now: the failed write was taken back.
        Outcome<std::shared_ptr<UserStorage>> opened = co_await settle(storage());
        if (!*alive) co_return;
        std::optional<bool> stored;
        if (!opened.failed()) {
            const PreferencesRecord prefs = opened.take()->preferences();
            switch (which) {
                case Switch::sound: stored = prefs.soundEnabled(); break;
                case Switch::connectAtStart: stored = prefs.autoConnectOnStart(); break;
                case Switch::vpnNotices: stored = prefs.notifyVpnEnabled(); break;
                case Switch::fallbackNotices: stored = prefs.notifyAutoFallbackEnabled(); break;
            }
        }
        // If the store could not be read either, the opposite of the request is shown: a failed
        // attempt to turn sound off has on = false, so the switch goes back to true.
        _slot(which) = stored.value_or(!on);
        emit changed();
        _host->snack(kWriteFailed);
        co_return;
    }
    // The player is told only after the store accepted the value. Its failure is logged without
    // moving the switch, because the stored preference is already right. No member is used from
    // here on, so _alive is not checked.
    if (which == Switch::sound) {
        if (Outcome<void> applied = co_await settle(applySound(on)); applied.failed()) {
            logFailure("sound player", applied.error());
        }
    }
}

QCoro::Task<> SettingsScreenModel::toggleSound(bool on) { co_await _write(Switch::sound, on); }
QCoro::Task<> SettingsScreenModel::toggleConnectAtStart(bool on) { co_await _write(Switch::connectAtStart, on); }
QCoro::Task<> SettingsScreenModel::toggleFallbackNotices(bool on) { co_await _write(Switch::fallbackNotices, on); }

// Turning the notices on needs the notification permission first; turning them off goes straight
// to the write.
QCoro::Task<> SettingsScreenModel::toggleVpnNotices(bool on) {
    const std::shared_ptr<bool> alive = _alive;
    if (on) {
        // Copied out of the model because the second call below may run after the screen has
        // closed, before _alive is checked.
        const auto notificationsGranted = _services.notificationsGranted;
        bool granted = co_await notificationsGranted();
        // One refusal is not final: the permission is asked about a second time before the switch
        // is turned down.
        if (!granted) granted = co_await notificationsGranted();
        if (!*alive) co_return;
        if (!granted) {
            // Only the shown value goes off here; nothing is written, so the stored preference
            // stays as it was.
            _vpnNotices = false;
            emit changed();
            _host->snack(kNotificationsDenied, std::chrono::milliseconds::max());
            co_return;
        }
    }
    co_await _write(Switch::vpnNotices, on);
}

QCoro::Task<> SettingsScreenModel::_readAccount() {
    const std::shared_ptr<bool> alive = _alive;
    Outcome<std::shared_ptr<UserStorage>> opened = co_await settle(_services.storage());
    if (!*alive) co_return;
    // A store that cannot be opened reads as not linked. The failure test must come first, since
    // it keeps take() from running on a failed outcome.
    _linked = !opened.failed() && accountIsLinked(*opened.take());
    emit changed();
}

QCoro::Task<> SettingsScreenModel::runOpenLogin() {
    const std::shared_ptr<bool> alive = _alive;
    co_await _host->pushLogin({});
    if (!*alive) co_return;
    // The login page reports no result here, so the store is reloaded and the change marked
    // whether or not the user signed in. The reload has to precede _readAccount(), which would
    // otherwise read the store provided before the login.
    _services.reloadStorage();
    _changed = true;
    emit changed();
    co_await _readAccount();
}

QCoro::Task<> SettingsScreenModel::runLogout() {
    if (_leaving) co_return;  // one logout at a time
    const std::shared_ptr<bool> alive = _alive;
    // Nothing suspends between the test above and this line, so two taps cannot both start a
    // logout.
    _leaving = true;
    Outcome<void> left = co_await settle(leaveAccount(_services.exit));
    if (!*alive) co_return;
    _leaving = false;
    // A failed logout takes the same path, so the account block shows what the store holds after
    // the attempt rather than what it held before.
    _services.reloadStorage();
    _changed = true;
    emit changed();
    if (left.failed()) {
        logFailure("logout", left.error());
        _host->snack(leaveFailureText(left.error()));
    } else {
        _host->snack(kLoggedOut);
    }
    co_await _readAccount();
}

QCoro::Task<> SettingsScreenModel::runClearCache() {
    const std::shared_ptr<bool> alive = _alive;
    const bool answer =
        co_await _host->confirm({.title = kClearTitle, .text = kClearText, .confirmLabel = kClearConfirm});
    if (!*alive || !answer) co_return;
    // Once confirmed, the clearing completes even when the screen closes meanwhile.
    const auto storage = _services.storage;
    bool ok = true;
    if (Outcome<void> history = co_await settle(_services.clearHistory()); history.failed()) {
        logFailure("history clear", history.error());
        ok = false;  // the caches are still cleared: they do not depend on the history
    }
    // The model may be gone by now, so this uses the copied callable and not _services.
    Outcome<void> caches = co_await settle(clearFullVpnCaches(storage));
    if (caches.failed()) {
        logFailure("cache clear", caches.error());
        ok = false;
    }
    if (!*alive) co_return;
    // Marked even after a failure, since one of the two clearings may have succeeded and removed
    // data.
    _changed = true;
    emit changed();
    _host->snack(ok ? kCleared : kClearFailed);
}

QCoro::Task<> SettingsScreenModel::openPage(std::string address, std::string refusedText) {
    const std::shared_ptr<bool> alive = _alive;
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // Strict parsing rejects a malformed address instead of repairing it. An http address, or an
    // https one without a host name, gets the bad-link notice and is never passed on to be opened.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
        _host->snack(kBadUrl);
        co_return;
    }
    // The address is moved away here, so it must not be read afterwards; the parsed url is a
    // separate object.
    const bool opened = co_await _host->openLink(std::move(address));
    if (!*alive) co_return;
    if (!opened) _host->snack(std::move(refusedText));
}

}  // namespace vx
