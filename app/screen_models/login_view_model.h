#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include "app/account/login_result.h"
#include "app/deep_links/deep_link_hosts.h"
#include "app/foundation/async/cancellation.h"
#include "app/screen_models/connection_actions.h"
#include "app/screen_models/login_service.h"
#include "app/screen_models/screen_host.h"
#include "app/screen_models/sign_in.h"
#include "app/settings/user_storage.h"

namespace vx {

// Where the login screen sends the user for a code.
struct LoginLinks {
    std::string siteHost;
    std::string siteLogin;     // https://<site>/login
    std::string botAppLink;    // the messenger app's own link to the bot
    std::string botWebLink;    // the messenger's web link to the same bot

    static LoginLinks defaults();
};

// The login screen: sign-in with a one-time code in ordinary mode, or completing the session of
// the account the device holds in finish mode. A login link only fills the code in; the user
// presses "Войти" to sign in.
class LoginViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY viewChanged)
    Q_PROPERTY(bool finishMode READ finishMode CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    Q_PROPERTY(bool signedInLineVisible READ signedInLineVisible NOTIFY viewChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY viewChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY viewChanged)
    Q_PROPERTY(bool submitEnabled READ submitEnabled NOTIFY viewChanged)
    Q_PROPERTY(QString submitLabel READ submitLabel NOTIFY viewChanged)
    Q_PROPERTY(QString siteButtonLabel READ siteButtonLabel NOTIFY viewChanged)
    Q_PROPERTY(QString botButtonLabel READ botButtonLabel NOTIFY viewChanged)
    Q_PROPERTY(bool linkButtonsEnabled READ linkButtonsEnabled NOTIFY viewChanged)
    Q_PROPERTY(bool linkWarningVisible READ linkWarningVisible NOTIFY viewChanged)
    Q_PROPERTY(bool resultVisible READ resultVisible NOTIFY viewChanged)
    Q_PROPERTY(bool resultInvalid READ resultInvalid NOTIFY viewChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY viewChanged)
    Q_PROPERTY(QString resultText READ resultText NOTIFY viewChanged)
    Q_PROPERTY(QString resultHint READ resultHint NOTIFY viewChanged)
    Q_PROPERTY(QString infoText READ infoText NOTIFY viewChanged)

public:
    struct Options {
        bool finishMode = false;
        LoginService::BeforeAccountChange beforeAccountChange;
        std::optional<std::string> initialCode;
    };

    struct Services {
        std::shared_ptr<LoginService> auth;
        // Waits for the settings store; fails when it cannot be read.
        std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage;
        // Null while the settings load.
        std::function<std::shared_ptr<UserStorage>()> loadedStorage;
        std::function<void()> reloadStorage;
        std::function<void()> clearLoginLink;
        std::shared_ptr<ConnectionActions> connection;
        std::shared_ptr<ScreenHost> host;
        // The sign-ins every login screen shares; none: the screen makes its own of the services above.
        std::shared_ptr<SignIn> signIn;
        DeepLinkHosts hosts = DeepLinkHosts::defaults();
        LoginLinks links = LoginLinks::defaults();
    };

    static constexpr const char* kOtherAccountSnack = SignIn::kOtherAccountSnack;
    static constexpr const char* kNoCodeInClipboard =
        "В буфере обмена нет кода. Скопируйте код на сайте и нажмите «Вставить код» ещё раз.";
    static constexpr const char* kBotFailed = "Не удалось открыть Telegram. Откройте бота вручную и вернитесь с кодом.";
    static constexpr const char* kKeptAccountInfo = "Код от другого аккаунта — вход не изменён.";
    static constexpr const char* kSignedInLine = "Сейчас выполнен вход. Он сохранится, если код не подойдёт.";
    static constexpr const char* kLinkWarningTitle = "⚠️ На этом компьютере уже выполнен вход";
    static constexpr const char* kLinkWarningText =
        "Ссылка может относиться к другому аккаунту. Нажмите «Войти», чтобы применить её, или вернитесь на главную, "
        "чтобы остаться в текущем.";

    LoginViewModel(Options options, Services services, QObject* parent = nullptr);
    // Sign-ins over the services' own account operations, to share between screens.
    static std::shared_ptr<SignIn> signInOver(const Services& services);
    ~LoginViewModel() override;

    QString code() const { return QString::fromStdString(_code); }
    void setCode(const QString& text);
    bool finishMode() const { return _options.finishMode; }
    QString title() const;
    QString explanation() const;
    bool signedInLineVisible() const;
    // This screen's submit runs, or a sign-in that another login screen started.
    bool busy() const { return _busy || _services.signIn->underWay(); }
    bool hasText() const { return _hasText; }
    bool submitEnabled() const { return _hasText && !busy(); }
    QString submitLabel() const;
    QString siteButtonLabel() const;
    QString botButtonLabel() const;
    bool linkButtonsEnabled() const { return !_openingSite && !_openingBot && !busy(); }
    bool linkWarningVisible() const { return _linkAccount.has_value() && !_lastResult; }
    bool resultVisible() const { return _lastResult.has_value(); }
    bool resultInvalid() const;
    QString resultTitle() const;
    QString resultText() const;
    // The hint about the site's application code, for an invalid code that does not begin with VX-.
    QString resultHint() const;
    QString infoText() const;
    const std::optional<LoginResult>& lastResult() const { return _lastResult; }

    Q_INVOKABLE void submit();
    Q_INVOKABLE void paste();
    Q_INVOKABLE void openSiteForCode();
    Q_INVOKABLE void openBotForCode();
    Q_INVOKABLE void goHome();
    Q_INVOKABLE void leave();

    // The flows, for tests.
    QCoro::Task<> submitFlow();
    QCoro::Task<> pasteFlow();
    QCoro::Task<> openSiteFlow();
    QCoro::Task<> openBotFlow();
    // A login link's code after the first frame; runs by itself once the event loop turns.
    QCoro::Task<> linkCodeFlow();

signals:
    void viewChanged();

private:
    QCoro::Task<> _submitOrdinary(CancellationToken alive);
    QCoro::Task<> _submitComplete(CancellationToken alive);
    QCoro::Task<> _otherAccount(CancellationToken alive, std::shared_ptr<UserStorage> store, SessionCompletion completion);
    std::string _extractedCode() const;
    void _fail(LoginResult result, std::string code);
    void _changed() { emit viewChanged(); }

    Options _options;
    Services _services;
    std::string _code;
    bool _busy = false;
    bool _hasText = false;
    std::optional<LoginResult> _lastResult;
    std::string _lastSubmittedCode;
    std::optional<std::string> _infoText;
    bool _openingSite = false;
    bool _openingBot = false;
    std::optional<std::string> _linkAccount;
    Subscription _signInWatch;
    CancellationSource _alive;
};

}  // namespace vx
