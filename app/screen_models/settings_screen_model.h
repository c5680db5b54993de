#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

#include "app/providers/provider_container.h"
#include "app/screen_models/account_exit.h"
#include "app/screen_models/screen_host.h"

namespace vx {

class UserStorage;

// What the settings screen calls besides the store.
struct SettingsScreenServices {
    // The store as currently provided (fails when it cannot be loaded).
    std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage;
    // Has every reader of the store read it again (after a sign-in or a logout).
    std::function<void()> reloadStorage;
    std::function<QCoro::Task<>(bool)> applySound;
    std::function<void()> showTestNotice;
    std::function<QCoro::Task<bool>()> notificationsGranted;
    // Empties the local history database; fails when it could not.
    std::function<QCoro::Task<>()> clearHistory;
    // The exceptions feature for the stored account: the verdict after loading, and whether a
    // refresh older than `maxAge` changed it.
    std::function<QCoro::Task<bool>(std::shared_ptr<UserStorage>)> exceptionsEligible;
    std::function<QCoro::Task<bool>(std::shared_ptr<UserStorage>, std::chrono::seconds)> refreshExceptions;
    AccountExitServices exit;
    std::string privacyUrl;
    std::string ipCheckUrl;

    // Everything over `container`; the exceptions verdict is the exceptions runtime's.
    static SettingsScreenServices from(ProviderContainer& container);
};

// The settings screen: device switches, the exceptions entry, the account block, clearing the
// cache and the about pages. Every switch is a mirror of the store: a write that failed puts the
// switch back to what is stored and says so.
class SettingsScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool soundOn READ soundOn NOTIFY changed)
    Q_PROPERTY(bool connectAtStart READ connectAtStart NOTIFY changed)
    Q_PROPERTY(bool vpnNotices READ vpnNotices NOTIFY changed)
    Q_PROPERTY(bool fallbackNotices READ fallbackNotices NOTIFY changed)
    Q_PROPERTY(bool switchesEnabled READ switchesEnabled NOTIFY changed)
    Q_PROPERTY(bool exceptionsShown READ exceptionsShown NOTIFY changed)
    Q_PROPERTY(bool accountLinked READ accountLinked NOTIFY changed)
    Q_PROPERTY(QString accountText READ accountText NOTIFY changed)
    Q_PROPERTY(QString loginLabel READ loginLabel NOTIFY changed)
    Q_PROPERTY(bool anyChange READ anyChange NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    static constexpr const char* kTitle = "НАСТРОЙКИ";
    static constexpr const char* kLinked = "Аккаунт подключён";
    static constexpr const char* kNotLinked = "Аккаунт не подключён";
    static constexpr const char* kSwitchAccount = "СМЕНИТЬ АККАУНТ";
    static constexpr const char* kSignIn = "ВОЙТИ В АККАУНТ";
    static constexpr const char* kLoggedOut = "Вы вышли из аккаунта.";
    static constexpr const char* kWriteFailed = "Не удалось сохранить настройку — вернули прежнее значение.";
    static constexpr const char* kClearTitle = "Очистить кэш?";
    static constexpr const char* kClearText =
        "Будут удалены локальный кэш подписки и Full VPN (доступ, выданные конфигурации, последний рабочий "
        "сервер) и локальная история анализа игрока. Аккаунт и настройки сохраняются, данные на сервере не "
        "затрагиваются.";
    static constexpr const char* kClearConfirm = "УДАЛИТЬ";
    static constexpr const char* kCleared = "Кэш очищен.";
    static constexpr const char* kClearFailed = "Не удалось очистить кэш полностью. Попробуйте ещё раз.";
    static constexpr const char* kNotificationsDenied =
        "Уведомления запрещены в настройках Android. VPN продолжит работать — не будет только уведомлений.";
    static constexpr const char* kBadUrl = "Не удалось открыть ссылку: некорректный URL";
    static constexpr const char* kPrivacyFailed = "Не удалось открыть браузер для policy URL";
    static constexpr const char* kTraceFailed = "Не удалось открыть браузер для VPN-trace URL";
    static constexpr std::chrono::seconds kExceptionsMaxAge{60};

    SettingsScreenModel(SettingsScreenServices services, std::shared_ptr<ScreenHost> host, QObject* parent = nullptr);
    ~SettingsScreenModel() override;

    bool soundOn() const { return _sound.value_or(true); }
    bool connectAtStart() const { return _connectAtStart.value_or(false); }
    bool vpnNotices() const { return _vpnNotices.value_or(true); }
    bool fallbackNotices() const { return _fallbackNotices.value_or(true); }
    bool switchesEnabled() const { return _sound.has_value(); }
    bool exceptionsShown() const { return _exceptionsShown; }
    bool accountLinked() const { return _linked; }
    QString accountText() const { return QString::fromUtf8(_linked ? kLinked : kNotLinked); }
    QString loginLabel() const { return QString::fromUtf8(_linked ? kSwitchAccount : kSignIn); }
    // The route's result: the account or the cached data may have changed.
    bool anyChange() const { return _changed; }
    static QString version();

    // The QML entries: each runs its flow on its own.
    Q_INVOKABLE void start();
    Q_INVOKABLE void setSound(bool on);
    Q_INVOKABLE void setConnectAtStart(bool on);
    Q_INVOKABLE void setVpnNotices(bool on);
    Q_INVOKABLE void setFallbackNotices(bool on);
    Q_INVOKABLE void fireTestNotification();
    Q_INVOKABLE void openLogin();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void clearCache();
    Q_INVOKABLE void openPrivacy();
    Q_INVOKABLE void openIpCheck();

    // The flows themselves, awaited by tests.
    QCoro::Task<> bootstrap();
    QCoro::Task<> toggleSound(bool on);
    QCoro::Task<> toggleConnectAtStart(bool on);
    QCoro::Task<> toggleVpnNotices(bool on);
    QCoro::Task<> toggleFallbackNotices(bool on);
    QCoro::Task<> runOpenLogin();
    QCoro::Task<> runLogout();
    QCoro::Task<> runClearCache();
    QCoro::Task<> openPage(std::string address, std::string refusedText);

signals:
    void changed();

private:
    enum class Switch { sound, connectAtStart, vpnNotices, fallbackNotices };
    QCoro::Task<> _write(Switch which, bool on);
    static QCoro::Task<> writeSwitch(std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> source, Switch which,
                                     bool on);
    QCoro::Task<> _readAccount();
    std::optional<bool>& _slot(Switch which);

    SettingsScreenServices _services;
    std::shared_ptr<ScreenHost> _host;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::optional<bool> _sound;
    std::optional<bool> _connectAtStart;
    std::optional<bool> _vpnNotices;
    std::optional<bool> _fallbackNotices;
    bool _exceptionsShown = false;
    bool _linked = false;
    bool _changed = false;
    bool _leaving = false;
};

// Linked: a usable stored id and a verified account.
bool accountIsLinked(const UserStorage& storage);

}  // namespace vx
