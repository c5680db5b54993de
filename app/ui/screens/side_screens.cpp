#include "app/ui/screens/side_screens.h"

#include "app/providers/clock_provider.h"
#include "app/screen_models/account_profile_source.h"
#include "app/screen_models/controller_exceptions_source.h"
#include "app/screen_models/exceptions_screen_model.h"
#include "app/screen_models/notification_settings_model.h"
#include "app/screen_models/personal_cabinet_model.h"
#include "app/screen_models/profile_list_models.h"
#include "app/screen_models/referral_screen_model.h"
#include "app/screen_models/settings_screen_model.h"
#include "app/settings/storage_providers.h"

namespace vx::ui {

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
