/*
 * Picks the start screen for a pending gift or store-pass intent, supplies its texts and runs its
 * buttons. Opening the store is a coroutine that may outlive the model, so it works on its own
 * copies and checks a shared flag before touching members. The intent in the provider container is
 * the state that outlasts the screen, and clearing it is how a finished or cancelled start is
 * recorded.
 */
#include "app/screen_models/store_start_model.h"

#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/screen_models/screen_links.h"

namespace vx {

std::optional<StoreStartKind> pendingStoreStart(const std::optional<GiftVpnIntent>& gift,
                                                const std::optional<StorePassIntent>& storePass) {
    // With both intents pending the gift wins; the store pass stays set, since clearing is per
    // kind, and is picked on the next call after the gift is cleared.
    if (gift) return StoreStartKind::gift;
    if (storePass) return StoreStartKind::storePass;
    return std::nullopt;
}

std::string storePassAddress(const StorePassIntent& intent) {
    return intent.storeUrl.value_or(std::string(screen_links::kOfficialStorePage));
}

// The cancel button and disclaimer are not set here: both kinds keep the defaults from the struct.
StoreStartTexts StoreStartTexts::of(StoreStartKind kind) {
    StoreStartTexts t;
    if (kind == StoreStartKind::gift) {
        t.appBarTitle = "VX VPN · Korrand Store";
        t.heading = "Включить VX VPN на 10 минут для открытия официального Korrand Store?";
        t.text = "Мы не видим твою почту, код входа, пароль и аккаунт Korrand.\nПосле подключения откроется официальный Store.";
        t.smallText = "VX VPN помогает открыть официальный Korrand Store стабильнее. Получение подарка выполняется "
                      "пользователем вручную на официальном сайте.";
        t.connectButton = "Подключить и открыть Store";
        t.connectNote = "VX VPN пока недоступен. Можно открыть Store без VPN.";
        t.storeButton = "Только открыть Store без VPN";
    } else {
        t.appBarTitle = "Veltrix · Korrand Store";
        t.heading = "Veltrix на 5 минут для Store";
        t.text = "Включи Veltrix, открой официальный Korrand Store и забери подарок.\n\nМы не просим почту, код входа или пароль.";
        t.smallText = "Получение подарка выполняется тобой вручную на официальном сайте Korrand.";
        t.connectButton = "Включить на 5 минут и открыть Store";
        t.connectNote = "Veltrix на 5 минут пока недоступно. Можно открыть Store.";
        t.storeButton = "Только открыть Store";
    }
    return t;
}

StoreStartModel::Services StoreStartModel::Services::from(ProviderContainer& container, StoreStartKind kind) {
    // The lambda holds a bare pointer, so the container must outlive each copy of these services,
    // including the one a running open keeps.
    ProviderContainer* const c = &container;
    // `open` must be filled in before storeOnly() runs: calling an empty std::function throws.
    return {.open = {},  // the view supplies the system's link opener
            .clearIntent = [c, kind] {
                if (kind == StoreStartKind::gift) {
                    c->set(giftVpnIntentProvider, std::optional<GiftVpnIntent>());
                } else {
                    c->set(storePassIntentProvider, std::optional<StorePassIntent>());
                }
            }};
}

StoreStartModel::StoreStartModel(StoreStartKind kind, std::string storeAddress, Services services,
                                 std::shared_ptr<ScreenHost> host, QObject* parent)
    : QObject(parent),
      _texts(StoreStartTexts::of(kind)),
      _address(std::move(storeAddress)),
      _services(std::move(services)),
      _host(std::move(host)) {}

// Tells a store open still in flight, which shares the flag, that the members are gone.
StoreStartModel::~StoreStartModel() { *_alive = false; }

void StoreStartModel::connectAndOpen() {
    _note = _texts.connectNote;
    emit changed();
}

void StoreStartModel::storeOnly() { spawn(runStoreOnly(), "store start: open store"); }

void StoreStartModel::cancel() {
    _services.clearIntent();
}

QCoro::Task<> StoreStartModel::runStoreOnly() {
    // Both copies live in the coroutine's frame, so they remain valid if the model is destroyed
    // during the wait below.
    const std::shared_ptr<bool> alive = _alive;
    Services services = _services;
    Outcome<bool> opened = co_await settle(services.open(_address));
    if (opened.failed()) {
        logLine(log_tags::kScreensV1, "store start: open: " + describeException(opened.error()));
    }
    // The order matters: the result is taken only when the call did not fail. An exception and a
    // plain `false` end the same way for the user, but only the exception is logged.
    if (opened.failed() || !opened.take()) {
        // The intent stays: the user can try again or cancel.
        if (*alive) _host->snack(kOpenFailed);
        co_return;
    }
    // Goes through the local copy, so the intent is cleared even when the screen closed while the
    // browser was opening.
    services.clearIntent();
}

}  // namespace vx
