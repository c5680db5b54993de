#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QCoro/QCoroTask>

#include "app/foundation/async/subscription.h"
#include "app/foundation/time/clock.h"
#include "app/screen_models/account_exit.h"
#include "app/screen_models/cabinet_texts.h"
#include "app/screen_models/screen_host.h"
#include "app/screen_models/tariff_text_timer.h"

namespace vx {

class UserStorage;

struct PersonalCabinetServices {
    std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage;
    std::function<void()> reloadStorage;
    // The account's subscription; none when it could not be found out.
    std::function<QCoro::Task<std::optional<CabinetStatus>>()> status;
    // Calls back whenever the subscription status or what it allows changes; none: read once.
    std::function<Subscription(std::function<void()>)> watchStatus;
    // The latest session log of the core, none before the first connection or on any failure.
    std::function<QCoro::Task<std::optional<std::string>>()> logPath;
    // Why the latest start of the core has no session log; none when it has one or cannot tell.
    // Not given: never asked.
    std::function<QCoro::Task<std::optional<std::string>>()> missingLog;
    DeviceDescription device;
    std::shared_ptr<Clock> clock;
    AccountExitServices exit;
    std::function<void(std::string)> copyText;  // the system clipboard, plain text
    // The support sheet's context lines from the latest subscription status, read without waiting.
    std::function<std::vector<std::string>()> supportLines;
    std::string supportUrl;
};

// The personal cabinet: who is signed in, the subscription and what it allows, the account
// actions and the connection diagnostics.
class PersonalCabinetModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap header READ header NOTIFY changed)
    Q_PROPERTY(QVariantMap card READ card NOTIFY changed)
    Q_PROPERTY(QVariantList capabilities READ capabilities NOTIFY changed)
    Q_PROPERTY(bool accountBlockShown READ accountLinked NOTIFY changed)
    Q_PROPERTY(QString logPath READ logPath NOTIFY changed)
    Q_PROPERTY(QString logText READ logText NOTIFY changed)
    Q_PROPERTY(QString deviceLine READ deviceLine NOTIFY changed)
    Q_PROPERTY(QStringList supportLines READ supportLines NOTIFY changed)

public:
    static constexpr const char* kTitle = "ЛИЧНЫЙ КАБИНЕТ";
    static constexpr const char* kLogoutTitle = "Выйти из аккаунта?";
    static constexpr const char* kLogoutText =
        "Доступ и оплаченный период сохранятся.\nДля повторного входа понадобится код входа.";
    static constexpr const char* kLogoutConfirm = "Выйти";
    static constexpr const char* kNoLogYet = "Появится после первого подключения.";
    static constexpr const char* kNoLogThisStart = "У этого запуска VPN нет лога: ";
    static constexpr const char* kPathCopied = "Путь скопирован в буфер обмена";
    static constexpr const char* kSupportRefused = "Не удалось открыть поддержку в браузере. Попробуйте ещё раз.";
    static constexpr const char* kModeLabel = "Быстрый режим";
    static constexpr const char* kModeLine = "Режим подключения: Быстрый режим";
    static constexpr const char* kVersionLine = "VXVPN · v0.4.14-preview41";

    PersonalCabinetModel(PersonalCabinetServices services, std::shared_ptr<ScreenHost> host, QObject* parent = nullptr);
    ~PersonalCabinetModel() override;

    bool accountLinked() const { return _linked; }
    bool statusLoading() const { return _loading; }
    CabinetHeader headerValue() const;
    CabinetCard cardValue() const;
    std::vector<CapabilityRow> capabilityRows() const;
    QVariantMap header() const;
    QVariantMap card() const;
    QVariantList capabilities() const;
    const std::optional<std::string>& logPathValue() const { return _logPath; }
    QString logPath() const { return QString::fromStdString(_logPath.value_or("")); }
    // The sheet's line under "Лог текущей VPN-сессии:": the path, why this start has none, or
    // that one comes with the first connection.
    QString logText() const;
    QString deviceLine() const { return QString::fromStdString(cabinet_texts::diagnosticsDeviceLine(_services.device)); }

    // Reads the account and its status, and again whenever the status changes.
    Q_INVOKABLE void start();
    Q_INVOKABLE void login();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void showDiagnostics();
    Q_INVOKABLE void copyLogPath();
    // Fills the support sheet's lines; the sheet's button opens the support conversation.
    Q_INVOKABLE void showSupport();
    Q_INVOKABLE void openSupport();
    QStringList supportLines() const;
    const std::vector<std::string>& supportLineValues() const { return _supportLines; }

    QCoro::Task<> refresh();
    QCoro::Task<> runLogin();
    QCoro::Task<> runLogout();
    QCoro::Task<> loadDiagnostics();

signals:
    void changed();

private:
    void _followTariffTexts();

    PersonalCabinetServices _services;
    std::shared_ptr<ScreenHost> _host;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _linked = false;
    bool _loading = true;
    std::optional<CabinetStatus> _status;
    std::optional<std::string> _logPath;
    std::optional<std::string> _missingLog;
    std::vector<std::string> _supportLines;
    bool _leaving = false;  // from the confirmation to the end of the logout
    std::uint64_t _refreshes = 0;  // only the latest refresh shows its result
    Subscription _statusWatch;
    TariffTextTimer _tariffTexts;
};

}  // namespace vx
