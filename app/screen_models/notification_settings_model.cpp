/*
 * Parses notification preferences and keeps the marketing switch in step with a local setting and
 * the profile service. Loading reads the local value first and lets a remote answer override it. A
 * change shows at once, is written locally, then sent if there is a session token; a refusal
 * undoes both the shown and the stored value. Both flows are coroutines that can outlive the
 * model, so they copy the services and the shared alive flag before their first suspension, and
 * after one touch members only while the flag is true.
 */
#include "app/screen_models/notification_settings_model.h"

#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/screen_models/profile_list_models.h"
#include "app/settings/user_storage.h"

namespace vx {

std::optional<ProfileSource::NotificationPrefs> notificationPrefsFromBody(std::string_view body) {
    const std::optional<Json> decoded = decodeUntrustedJson(body);
    if (!decoded || !decoded->is_object()) return std::nullopt;
    ProfileSource::NotificationPrefs prefs;
    // A flag of the wrong type counts as absent: {"marketing_news": "yes"} gives marketing false,
    // and reminders true because that key is missing.
    const auto flag = [&](const char* key, bool fallback) {
        const auto found = decoded->find(key);
        return found != decoded->end() && found->is_boolean() ? found->get<bool>() : fallback;
    };
    prefs.subscriptionExpiryReminders = flag("subscription_expiry_reminders", true);
    prefs.marketingNews = flag("marketing_news", false);
    return prefs;
}

namespace {

void logFailure(std::string_view what, const std::exception_ptr& error) {
    logLine(log_tags::kScreensV1, "notifications: " + std::string(what) + ": " + describeException(error));
}

// The function is taken by value so that the coroutine frame owns it across the suspension. An
// empty result means that nothing is stored, which differs from a stored false.
QCoro::Task<std::optional<bool>> readLocal(std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage) {
    const std::shared_ptr<UserStorage> opened = co_await storage();
    co_return opened->store().getBool(NotificationSettingsModel::kLocalKey);
}

QCoro::Task<> writeLocal(std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage, bool on) {
    const std::shared_ptr<UserStorage> opened = co_await storage();
    co_await opened->store().setBool(NotificationSettingsModel::kLocalKey, on);
}

}  // namespace

NotificationSettingsModel::NotificationSettingsModel(NotificationSettingsServices services,
                                                     std::shared_ptr<ScreenHost> host, QObject* parent)
    : QObject(parent), _services(std::move(services)), _host(std::move(host)) {}

// Running flows hold their own pointer to this flag, so they can still read it once the model is
// gone.
NotificationSettingsModel::~NotificationSettingsModel() { *_alive = false; }

void NotificationSettingsModel::start() { spawn(load(), "notifications load"); }
void NotificationSettingsModel::setMarketing(bool on) { spawn(change(on), "notifications change"); }

QCoro::Task<> NotificationSettingsModel::load() {
    const std::shared_ptr<bool> alive = _alive;
    const NotificationSettingsServices services = _services;
    bool working = false;
    Outcome<std::optional<bool>> local = co_await settle(readLocal(services.storage));
    if (local.failed()) {
        logFailure("local read", local.error());
    } else if (const std::optional<bool> stored = local.take()) {
        // With nothing stored, the default of false stays.
        working = *stored;
    }
    std::optional<std::string> token = co_await storedSessionToken(services.storage);
    const std::optional<ProfileSource::NotificationPrefs> remote =
        co_await services.profile->notificationPrefs(std::move(token));
    if (!*alive) co_return;
    if (remote) {
        // A local true with a remote false ends as false. The local store is not rewritten here.
        working = remote->marketingNews;
        _reminders = remote->subscriptionExpiryReminders;
    }
    _marketing = working;
    // Set even if the local read failed and the profile gave no answer; marketing is then false.
    _loaded = true;
    emit changed();
}

QCoro::Task<> NotificationSettingsModel::change(bool on) {
    if (_saving) co_return;  // the switch is disabled while a change is saved
    const std::shared_ptr<bool> alive = _alive;
    // The save completes, and a refused one is taken back, also after the screen closed.
    const NotificationSettingsServices services = _services;
    // Taken before the switch moves, as the value to return to on refusal.
    const bool before = _marketing;
    const bool reminders = _reminders;
    _marketing = on;
    _saving = true;
    emit changed();
    if (Outcome<void> written = co_await settle(writeLocal(services.storage, on)); written.failed()) {
        logFailure("local write", written.error());
    }
    std::optional<std::string> token = co_await storedSessionToken(services.storage);
    // Without a token nothing is sent, and the local choice counts as saved.
    bool saved = true;
    if (token) {
        // While the model lives, its current reminder choice is used, since a load may have
        // updated it during the waits; afterwards only the earlier copy can be read.
        const ProfileSource::NotificationPrefs prefs{.subscriptionExpiryReminders = *alive ? _reminders : reminders,
                                                     .marketingNews = on};
        saved = co_await services.profile->setNotificationPrefs(std::move(token), prefs);
        if (!saved) {
            // The backend keeps the old choice; so does this device, or the next opening would differ.
            if (Outcome<void> back = co_await settle(writeLocal(services.storage, before)); back.failed()) {
                logFailure("local write back", back.error());
            }
        }
    }
    if (!*alive) co_return;
    _saving = false;
    if (!saved) _marketing = before;
    emit changed();
    if (!saved) _host->snack(kSaveFailed);
}

}  // namespace vx
