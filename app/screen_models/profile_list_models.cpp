/*
 * Fills two list screens, one of devices and one of subscription events, from the account's
 * profile calls. Both models follow the same path: start() spawns load(), which reads the session
 * token from storage, awaits the call, turns the answer into cards and then into rows, and emits
 * changed. The texts under the lists are not stored; messageText() derives them from the state,
 * the ok flag and the cards. Each load can outlive its model, so the alive flag shared with the
 * destructor decides whether the result may still be written.
 */
#include "app/screen_models/profile_list_models.h"

#include <QVariantMap>

#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/text/text_trim.h"
#include "app/settings/user_storage.h"

namespace vx {

// The storage function is taken by value, so the coroutine frame keeps its own copy across the
// suspension, whatever happens to the caller's.
QCoro::Task<std::optional<std::string>> storedSessionToken(
    std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage) {
    Outcome<std::shared_ptr<UserStorage>> opened = co_await settle(storage());
    // A store that fails to open counts as signed out: the error is dropped here and the profile
    // call still goes ahead without a token.
    if (opened.failed()) co_return std::nullopt;
    std::optional<std::string> token = opened.take()->account().sessionToken();
    // A token of nothing but whitespace becomes none. Any other token is passed on exactly as
    // stored, since the trimming serves only this test.
    if (token && trimmedText(*token).empty()) token.reset();
    co_return token;
}

namespace {

// Takes a copy of the services because the model that started the load may be destroyed while
// either await is pending; the copied shared pointer keeps the profile source alive until then.
QCoro::Task<ProfileSource::Devices> fetchDevices(ProfileScreenServices services) {
    std::optional<std::string> token = co_await storedSessionToken(services.storage);
    co_return co_await services.profile->devices(std::move(token));
}

QCoro::Task<ProfileSource::History> fetchHistory(ProfileScreenServices services) {
    std::optional<std::string> token = co_await storedSessionToken(services.storage);
    co_return co_await services.profile->history(std::move(token));
}

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

MyDevicesModel::MyDevicesModel(ProfileScreenServices services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {}
MyDevicesModel::~MyDevicesModel() { *_alive = false; }

void MyDevicesModel::start() { spawn(load(), "devices load"); }

QCoro::Task<> MyDevicesModel::load() {
    // Copied into the coroutine frame because the member goes away with the model; after the
    // await, only this copy can be read before knowing whether the model still exists.
    const std::shared_ptr<bool> alive = _alive;
    // The old cards and rows stay in place while loading; they are replaced or cleared once the
    // result is in.
    _state = ListState::loading;
    emit changed();
    Outcome<ProfileSource::Devices> devices = co_await settle(fetchDevices(_services));
    if (!*alive) co_return;
    if (devices.failed()) {
        logLine(log_tags::kScreensV1, "devices: " + describeException(devices.error()));
        _state = ListState::failed;
        _cards.clear();
    } else {
        const ProfileSource::Devices result = devices.take();
        // An answer that is not ok still counts as loaded: this computer's card is shown, and
        // messageText() explains that the others could not be fetched.
        _othersOk = result.ok;
        _cards = profile_lists::deviceCards(_services.device, result, *_services.clock);
        _state = ListState::loaded;
    }
    // The rows are rebuilt before the signal, so whoever reacts to changed finds rows, state and
    // message in agreement.
    _showCards();
    emit changed();
}

std::string MyDevicesModel::messageText() const {
    switch (_state) {
        case ListState::loading: return {};
        case ListState::failed: return profile_lists::kDevicesUnavailable;
        case ListState::loaded: break;
    }
    if (!_othersOk) return profile_lists::kOthersFailed;
    // The list of a loaded screen includes this computer's own card, so a size of 1 means there
    // are no other devices.
    return _cards.size() <= 1 ? profile_lists::kNoOthers : std::string();
}

void MyDevicesModel::_showCards() {
    std::vector<QVariantMap> shown;
    shown.reserve(_cards.size());
    for (const DeviceCard& card : _cards) {
        shown.push_back({{"title", q(card.title)},
                         {"subtitle", q(card.subtitle)},
                         {"activity", card.activity.empty() ? QString() : q("Последняя активность: " + card.activity)},
                         {"current", card.current}});
    }
    _rows.showKeyedByContent(shown);
}

SubscriptionHistoryModel::SubscriptionHistoryModel(ProfileScreenServices services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {}
SubscriptionHistoryModel::~SubscriptionHistoryModel() { *_alive = false; }

void SubscriptionHistoryModel::start() { spawn(load(), "history load"); }

QCoro::Task<> SubscriptionHistoryModel::load() {
    const std::shared_ptr<bool> alive = _alive;
    _state = ListState::loading;
    emit changed();
    Outcome<ProfileSource::History> history = co_await settle(fetchHistory(_services));
    if (!*alive) co_return;
    if (history.failed()) {
        logLine(log_tags::kScreensV1, "history: " + describeException(history.error()));
        _state = ListState::failed;
        _cards.clear();
    } else {
        const ProfileSource::History result = history.take();
        _ok = result.ok;
        // Unlike the devices screen, a result that is not ok shows no items, even if some came
        // with it.
        _cards = result.ok ? profile_lists::historyCards(result.items, *_services.clock) : std::vector<HistoryCard>{};
        _state = ListState::loaded;
    }
    _showCards();
    emit changed();
}

std::string SubscriptionHistoryModel::messageText() const {
    switch (_state) {
        case ListState::loading: return {};
        case ListState::failed: return profile_lists::kHistoryFailed;
        case ListState::loaded: break;
    }
    // A thrown error and a result that is not ok end in the same text; the empty-history text is
    // kept for a successful answer without items.
    if (!_ok) return profile_lists::kHistoryFailed;
    return _cards.empty() ? profile_lists::kHistoryEmpty : std::string();
}

void SubscriptionHistoryModel::_showCards() {
    std::vector<QVariantMap> shown;
    shown.reserve(_cards.size());
    for (const HistoryCard& card : _cards) {
        shown.push_back({{"emoji", q(card.emoji)},
                         {"date", q(card.date)},
                         {"label", q(card.label)},
                         {"until", q(card.until.value_or(""))}});
    }
    _rows.showKeyedByContent(shown);
}

}  // namespace vx
