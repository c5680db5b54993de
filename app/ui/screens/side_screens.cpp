#include "app/ui/screens/side_screens.h"

#include "app/deep_links/deep_link_intents.h"
#include "app/providers/clock_provider.h"
#include "app/screen_models/account_profile_source.h"
#include "app/screen_models/controller_exceptions_source.h"
#include "app/screen_models/exceptions_screen_model.h"
#include "app/screen_models/notification_settings_model.h"
#include "app/screen_models/personal_cabinet_model.h"
#include "app/screen_models/profile_list_models.h"
#include "app/screen_models/referral_screen_model.h"
#include "app/screen_models/settings_screen_model.h"
#include "app/screen_models/store_start_model.h"
#include "app/settings/storage_providers.h"

namespace vx::ui {
namespace {

// The store address of the intent pending now: a link that arrived while the screen is shown
// replaces the one it was opened with.
std::optional<std::string> pendingStoreAddress(ProviderContainer& container, StoreStartKind kind) {
    if (kind == StoreStartKind::gift) {
        const auto gift = container.read(giftVpnIntentProvider);
        if (gift) return gift->returnUrl;
        return std::nullopt;
    }
    const auto pass = container.read(storePassIntentProvider);
    if (pass) return storePassAddress(*pass);
    return std::nullopt;
}

QObject* storeStartModel(ProviderContainer& container, StoreStartKind kind, std::shared_ptr<ShellScreenHost> host) {
    const std::optional<std::string> address = pendingStoreAddress(container, kind);
    if (!address) return nullptr;
    StoreStartModel::Services services = StoreStartModel::Services::from(container, kind);
    ProviderContainer* const c = &container;
    services.open = [c, kind, host](std::string opened) {
        return host->openLink(pendingStoreAddress(*c, kind).value_or(std::move(opened)));
    };
    return new StoreStartModel(kind, *address, std::move(services), host);
}

}  // namespace

SideScreens::SideScreens(Maker maker, std::function<std::shared_ptr<ShellScreenHost>()> hostFor, QObject* parent)
    : QObject(parent), _maker(std::move(maker)), _hostFor(std::move(hostFor)) {}

QObject* SideScreens::open(QQuickItem* page, const QString& name, const QVariantMap& options) {
    const std::shared_ptr<ShellScreenHost> host = _hostFor();
    host->setSelf(page);
    QObject* model = _maker(name, options, host);
    if (!model) return nullptr;
    model->setParent(page);
    return model;
}

std::unique_ptr<SideScreens> SideScreens::over(ProviderContainer& container, ShellServices& shell) {
    ProviderContainer* const c = &container;
    const auto links = container.read(linkOpenerProvider);
    const auto clipboard = container.read(clipboardProvider);
    const auto copyText = [clipboard](std::string text) { clipboard->setText(QString::fromStdString(text)); };
    ShellServices* const services = &shell;
    auto maker = [c, copyText](const QString& name, const QVariantMap& options,
                               std::shared_ptr<ShellScreenHost> host) -> QObject* {
        const auto storage = [c]() { return c->future(userStorageProvider); };
        const std::shared_ptr<Clock> clock = c->read(clockProvider);
        QObject* model = nullptr;
        if (name == QLatin1String("settings")) {
            model = new SettingsScreenModel(SettingsScreenServices::from(*c), host);
        } else if (name == QLatin1String("cabinet")) {
            model = new PersonalCabinetModel(cabinetServicesFrom(*c, copyText), host);
        } else if (name == QLatin1String("devices") || name == QLatin1String("history")) {
            const ProfileScreenServices profile{.storage = storage,
                                                .profile = AccountProfileSource::from(*c),
                                                .device = DeviceDescription::thisComputer(),
                                                .clock = clock};
            if (name == QLatin1String("devices")) {
                model = new MyDevicesModel(profile);
            } else {
                model = new SubscriptionHistoryModel(profile);
            }
        } else if (name == QLatin1String("notifications")) {
            model = new NotificationSettingsModel(NotificationSettingsServices{storage, AccountProfileSource::from(*c)},
                                                  host);
        } else if (name == QLatin1String("exceptions")) {
            model = new ExceptionsScreenModel(ControllerExceptionsSource::from(*c), host);
        } else if (name == QLatin1String("referral")) {
            model = new ReferralScreenModel(ReferralScreenServices{.storage = storage,
                                                                   .profile = AccountProfileSource::from(*c),
                                                                   .clock = clock,
                                                                   .copyText = copyText},
                                            host);
        } else if (name == QLatin1String("giftVpnStart") || name == QLatin1String("storePassStart")) {
            // The gate's content while a store link is pending; it has nothing to start.
            return storeStartModel(*c, name == QLatin1String("giftVpnStart") ? StoreStartKind::gift
                                                                             : StoreStartKind::storePass,
                                   host);
        } else if (name == QLatin1String("guide")) {
            return new ReferralGuideModel(ReferralGuide::load(), options.value(QStringLiteral("programLive")).toBool());
        }
        if (model) QMetaObject::invokeMethod(model, "start");
        return model;
    };
    return std::make_unique<SideScreens>(std::move(maker), [services, links, clipboard] {
        return std::make_shared<ShellScreenHost>(*services, links, clipboard);
    });
}

}  // namespace vx::ui
