/*
 * Runs the login screen: it takes a code that was typed, pasted or brought by a link, submits it
 * and shows the outcome. submitFlow chooses the ordinary sign-in or, in finish mode, the
 * completion of the held account's session, which can lead to an account switch or fall back to
 * the ordinary sign-in. The flows share the busy flag, the last result and the info text, and
 * announce changes through _changed(). Each holds a cancellation token and checks it after its
 * waits, because the screen may be gone by then.
 */
#include "app/screen_models/login_view_model.h"

#include <QMetaObject>
#include <QPointer>

#include "app/account/sign_in_not_stored.h"
#include "app/deep_links/deep_link_intents.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/text/text_trim.h"
#include "veltrix/endpoints.h"

namespace vx {
namespace {

LoginResult networkFailure() { return LoginResult::failed(LoginErrorKind::network); }

// What the screen tells of a failure nothing else explained: a storing step that failed is this
// computer's disk, never the network.
LoginResult failureOf(const std::exception_ptr& failure) {
    try {
        // Rethrown because the catch clauses below are what sorts the exception by its type.
        std::rethrow_exception(failure);
    } catch (const SignInNotStored& failed) {
        return LoginResult::failed(failed.previousLeft() ? LoginErrorKind::previousLeftNotStored
                                                         : LoginErrorKind::acceptedNotStored);
    } catch (const SettingsWriteFailed&) {
        return LoginResult::failed(LoginErrorKind::notStored);
    } catch (...) {
        // Whatever is not a known storing failure is told as a network failure.
        return networkFailure();
    }
}

// Decides the title of the result card; a further kind of storing failure has to be added here to
// get the same title.
bool notStored(const LoginResult& result) {
    return result.errorKind == LoginErrorKind::notStored || result.errorKind == LoginErrorKind::acceptedNotStored ||
           result.errorKind == LoginErrorKind::previousLeftNotStored;
}

// The account id the store holds, trimmed; empty when none.
std::string heldAccount(const UserStorage& store) { return trimmedText(store.account().chatId().value_or("")); }

bool acceptablePastedCode(const std::string& code) {
    const QString text = QString::fromStdString(code);
    // Counted in code points, so a character that takes two UTF-16 units counts once. From 1 to
    // 128 are accepted, and a single space inside refuses the text.
    const auto length = text.toUcs4().size();
    if (length < 1 || length > 128) return false;
    for (const QChar c : text) {
        if (c.isSpace()) return false;
    }
    return true;
}

}  // namespace

LoginLinks LoginLinks::defaults() {
    const std::string site = DeepLinkHosts::defaults().site;
    const std::string bot = VX_MESSENGER_BOT;
    // The bot has two links, one for the Telegram app and one for the browser; openBotFlow tries
    // them in that order.
    return LoginLinks{site, "https://" + site + "/login", "tg://resolve?domain=" + bot + "&start=trial",
                      "https://" + std::string(VX_MESSENGER_WEB_HOST) + "/" + bot + "?start=trial"};
}

LoginViewModel::LoginViewModel(Options options, Services services, QObject* parent)
    : QObject(parent), _options(std::move(options)), _services(std::move(services)) {
    // Without a SignIn handed in, one is built over the other services. This must come before the
    // watch, which uses the pointer.
    if (!_services.signIn) _services.signIn = signInOver(_services);
    _signInWatch = _services.signIn->onChange([this] { _changed(); });
    const std::string initial = trimmedText(_options.initialCode.value_or(""));
    if (!initial.empty()) {
        // Set directly and not through setCode, as nothing can be connected to the signal during
        // construction.
        _code = initial;
        _hasText = true;
        QPointer<LoginViewModel> self(this);
        // Queued, so the flow starts from the event loop, after the constructor has returned. If
        // the object is gone by then, nothing runs.
        QMetaObject::invokeMethod(
            this, [self] { if (self) spawn(self->linkCodeFlow(), "login link code"); }, Qt::QueuedConnection);
    }
}

std::shared_ptr<SignIn> LoginViewModel::signInOver(const Services& services) {
    return std::make_shared<SignIn>(
        SignIn::Services{services.auth, services.reloadStorage, services.clearLoginLink, services.connection});
}

LoginViewModel::~LoginViewModel() {
    // The watch's callback holds a bare this, and a SignIn shared with others can outlive the
    // screen.
    _signInWatch.cancel();
    _alive.cancel();
}

// The source is not renewed afterwards, so a flow started later returns at its first check.
void LoginViewModel::leave() { _alive.cancel(); }

void LoginViewModel::setCode(const QString& text) {
    const std::string next = text.toStdString();
    // Setting the same text again must not wipe the result shown for it; a different text makes
    // that result out of date.
    if (next == _code) return;
    _code = next;
    _hasText = !trimmedText(_code).empty();
    _lastResult.reset();
    _changed();
}

QString LoginViewModel::title() const {
    return QString::fromUtf8(_options.finishMode ? "ЗАВЕРШИТЕ ВХОД" : "ВХОД В АККАУНТ");
}

QString LoginViewModel::explanation() const {
    return QString::fromUtf8(
        _options.finishMode
            ? "Введите код этого аккаунта — откроется выбор сервера. VPN продолжит работать. Код для VXVPN выдаёт "
              "личный кабинет на сайте: «Получить код для приложения», он начинается с VX-."
            : "Код для VXVPN выдаёт личный кабинет на сайте. Нажмите «Получить код на сайте», войдите (Telegram, "
              "Яндекс или почта) и нажмите «Получить код для приложения». Код начинается с VX-. Код из письма нужен "
              "только для входа на сайт.");
}

bool LoginViewModel::signedInLineVisible() const {
    if (_options.finishMode || _linkAccount) return false;
    // The storage getter may be unset or return null. The line needs a verified account with a
    // non-empty id, and finish mode or a link's account notice replaces it.
    const std::shared_ptr<UserStorage> store = _services.loadedStorage ? _services.loadedStorage() : nullptr;
    return store && store->account().verified() && !heldAccount(*store).empty();
}

QString LoginViewModel::submitLabel() const { return QString::fromUtf8(busy() ? "ПРОВЕРЯЕМ..." : "Войти"); }
QString LoginViewModel::siteButtonLabel() const {
    return QString::fromUtf8(_openingSite ? "ОТКРЫВАЕМ САЙТ..." : "Получить код на сайте");
}
QString LoginViewModel::botButtonLabel() const {
    return QString::fromUtf8(_openingBot ? "ОТКРЫВАЕМ TELEGRAM..." : "Получить код в Telegram");
}

bool LoginViewModel::resultInvalid() const {
    return _lastResult && _lastResult->outcome == LoginOutcome::invalidCode;
}

QString LoginViewModel::resultTitle() const {
    if (!_lastResult) return {};
    // Comes first because a storing failure says nothing against the code or its check.
    if (notStored(*_lastResult)) return QString::fromUtf8("⚠️ Не удалось сохранить вход");
    return QString::fromUtf8(resultInvalid() ? "❌ Вход не выполнен" : "⚠️ Не удалось проверить код");
}

QString LoginViewModel::resultText() const {
    if (!_lastResult) return {};
    return QString::fromStdString(loginErrorMessage(*_lastResult).value_or(""));
}

QString LoginViewModel::resultHint() const {
    // Judged by the submitted code, ignoring case: a refused "vx-1" gets no hint, while a refused
    // "123456" does.
    if (!resultInvalid() || QString::fromStdString(_lastSubmittedCode).toUpper().startsWith(QStringLiteral("VX-"))) {
        return {};
    }
    return QString::fromUtf8(
        "Код из письма нужен только для входа на сайт. Для VXVPN нажмите на сайте «Получить код для приложения» — "
        "этот код начинается с VX-.");
}

QString LoginViewModel::infoText() const {
    // A result hides the info text without erasing it, so editing the code, which drops the
    // result, shows it again.
    return _infoText && !_lastResult ? QString::fromStdString(*_infoText) : QString();
}

std::string LoginViewModel::_extractedCode() const { return LoginLinkIntent::extractCode(_code, _services.hosts); }

// Clears busy and sets the result before one signal, so the screen is not told of a state between
// the two.
void LoginViewModel::_fail(LoginResult result, std::string code) {
    _busy = false;
    _lastResult = std::move(result);
    _lastSubmittedCode = std::move(code);
    _changed();
}

void LoginViewModel::submit() { spawn(submitFlow(), "login submit"); }

QCoro::Task<> LoginViewModel::submitFlow() {
    if (_alive.isCancelled()) co_return;
    const CancellationToken alive = _alive.token();
    // Read before any wait, so a failure is tied to the text at the tap even if the field changes
    // meanwhile.
    const std::string code = _extractedCode();
    try {
        if (_options.finishMode) {
            co_await _submitComplete(alive);
        } else {
            co_await _submitOrdinary(alive);
        }
    } catch (...) {
        // Whatever failed, the screen must not stay busy.
        logLine(log_tags::kScreensV1, "login submit failed: " + describeException(std::current_exception()));
        // With the screen gone the failure is only logged.
        if (!alive.isCancelled()) _fail(failureOf(std::current_exception()), code);
    }
}

QCoro::Task<> LoginViewModel::_submitOrdinary(CancellationToken alive) {
    const std::string code = _extractedCode();
    // busy() also stops a second tap; an empty code is dropped without a message.
    if (code.empty() || busy()) co_return;
    _busy = true;
    _lastResult.reset();
    _changed();
    const std::shared_ptr<SignIn> signIn = _services.signIn;
    const std::shared_ptr<ScreenHost> host = _services.host;
    // If the storage cannot be had, the exception goes up to submitFlow, which clears busy again.
    const std::shared_ptr<UserStorage> store = co_await _services.storage();
    if (alive.isCancelled()) co_return;
    // What a success changes beyond this screen happens in there, also once the screen is gone.
    const LoginResult result = co_await signIn->withCode(store, code, host);
    if (alive.isCancelled()) co_return;
    if (result.outcome != LoginOutcome::success) {
        _fail(result, code);
        co_return;
    }
    // Busy stays set: the screen is leaving.
    if (host->canGoBack()) host->closeSelf(true);
}

QCoro::Task<> LoginViewModel::_submitComplete(CancellationToken alive) {
    const std::string code = _extractedCode();
    if (code.empty() || busy()) co_return;
    _busy = true;
    _lastResult.reset();
    _infoText.reset();
    _changed();
    // Held locally, so the work can finish after this object is gone.
    const std::shared_ptr<SignIn> signIn = _services.signIn;
    const std::shared_ptr<UserStorage> store = co_await _services.storage();
    if (alive.isCancelled()) co_return;
    // settle turns an exception into a value, so a thrown failure and a reported one both go
    // through the switch below.
    Outcome<SessionCompletion> outcome = co_await settle(signIn->completeSession(store, code));
    SessionCompletion completion;
    if (outcome.failed()) {
        logLine(log_tags::kScreensV1, "session completion failed: " + describeException(outcome.error()));
        completion.outcome = SessionCompletionOutcome::failed;
        completion.failure = failureOf(outcome.error());
    } else {
        completion = outcome.take();
    }
    if (alive.isCancelled()) co_return;
    switch (completion.outcome) {
        case SessionCompletionOutcome::completed:
            // Busy stays set here too, because the screen closes.
            _services.host->closeSelf(true);
            co_return;
        case SessionCompletionOutcome::otherAccount:
            co_await _otherAccount(alive, store, std::move(completion));
            co_return;
        case SessionCompletionOutcome::failed:
            // A failure that brings no details is told as a network failure.
            _fail(completion.failure.value_or(networkFailure()), code);
            co_return;
        case SessionCompletionOutcome::notSignedIn:
            break;
    }
    // There was no session to complete, so the code goes through the ordinary sign-in. Busy has to
    // be cleared first, or _submitOrdinary would return at its own busy check.
    _busy = false;
    _changed();
    co_await _submitOrdinary(alive);
}

QCoro::Task<> LoginViewModel::_otherAccount(CancellationToken alive, std::shared_ptr<UserStorage> store,
                                            SessionCompletion completion) {
    const std::shared_ptr<LoginService> auth = _services.auth;
    const std::shared_ptr<SignIn> signIn = _services.signIn;
    const std::shared_ptr<ScreenHost> host = _services.host;
    // Empty when no session came with the code; then there is nothing to discard.
    const std::string token = completion.sessionToken.value_or("");
    ConfirmDialog dialog;
    dialog.title = "Сменить аккаунт?";
    dialog.text =
        "Этот код — от другого аккаунта. Если сменить аккаунт, VPN на этом компьютере выключится.\nПодписки обоих "
        "аккаунтов сохранятся.";
    dialog.confirmLabel = "Сменить аккаунт";
    const bool change = co_await host->confirm(std::move(dialog));
    // Checked before the answer: once the screen is gone, even a yes switches nothing.
    if (alive.isCancelled()) {
        // Nobody will use the redeemed session any more.
        if (!token.empty()) spawn(auth->discardRedeemedSession(token), "discard redeemed session");
        co_return;
    }
    if (!change) {
        // Keeping the account leaves the new session without use, so it is discarded. The screen
        // stays open, free for another code, with a note instead of an error.
        if (!token.empty()) spawn(auth->discardRedeemedSession(token), "discard redeemed session");
        _busy = false;
        _infoText = kKeptAccountInfo;
        _changed();
        co_return;
    }
    // An exception from the switch passes through _submitComplete to submitFlow, which shows it
    // and clears busy.
    co_await signIn->switchAccount(store, completion.accountId.value_or(""), _options.beforeAccountChange, token, host);
    if (alive.isCancelled()) co_return;
    host->popToFirst();
}

void LoginViewModel::paste() {
    if (busy()) return;
    spawn(pasteFlow(), "login paste");
}

QCoro::Task<> LoginViewModel::pasteFlow() {
    if (_alive.isCancelled()) co_return;
    const CancellationToken alive = _alive.token();
    const std::shared_ptr<ScreenHost> host = _services.host;
    Outcome<std::optional<std::string>> read = co_await settle(host->clipboardText());
    if (alive.isCancelled()) co_return;
    std::optional<std::string> text;
    if (read.failed()) {
        logLine(log_tags::kScreensV1, "clipboard read failed: " + describeException(read.error()));
    } else {
        text = read.take();
    }
    // A failed read goes on as empty text, just like a clipboard without text, so the user does
    // not get a separate message for it.
    const std::string code = LoginLinkIntent::extractCode(text.value_or(""), _services.hosts);
    if (!acceptablePastedCode(code)) {
        host->snack(kNoCodeInClipboard);
        co_return;
    }
    // Nothing is submitted here; the code only replaces the field's text. An accepted code has at
    // least one character and no spaces, so _hasText is simply true.
    _code = code;
    _lastResult.reset();
    _hasText = true;
    _changed();
}

void LoginViewModel::openSiteForCode() { spawn(openSiteFlow(), "login open site"); }

QCoro::Task<> LoginViewModel::openSiteFlow() {
    // The flag drops further taps until the attempt ends and also changes the button's label.
    if (_alive.isCancelled() || _openingSite) co_return;
    const CancellationToken alive = _alive.token();
    const std::shared_ptr<ScreenHost> host = _services.host;
    const LoginLinks links = _services.links;
    _openingSite = true;
    _changed();
    Outcome<bool> opened = co_await settle(host->openLink(links.siteLogin));
    if (alive.isCancelled()) co_return;
    _openingSite = false;
    _changed();
    // failed() is asked first, so take() is not called on a failure. An exception and a plain
    // false give the same message.
    if (opened.failed() || !opened.take()) {
        host->snack("Не удалось открыть сайт. Откройте " + links.siteHost + " в браузере и вернитесь с кодом.");
    }
}

void LoginViewModel::openBotForCode() { spawn(openBotFlow(), "login open bot"); }

QCoro::Task<> LoginViewModel::openBotFlow() {
    if (_alive.isCancelled() || _openingBot) co_return;
    const CancellationToken alive = _alive.token();
    const std::shared_ptr<ScreenHost> host = _services.host;
    const LoginLinks links = _services.links;
    _openingBot = true;
    _changed();
    bool opened = false;
    // The browser link is tried only if the app link failed or was refused. The message below
    // appears when neither opened.
    for (const std::string& link : {links.botAppLink, links.botWebLink}) {
        Outcome<bool> tried = co_await settle(host->openLink(link));
        if (alive.isCancelled()) co_return;
        if (!tried.failed() && tried.take()) {
            opened = true;
            break;
        }
    }
    _openingBot = false;
    _changed();
    if (!opened) host->snack(kBotFailed);
}

QCoro::Task<> LoginViewModel::linkCodeFlow() {
    if (_alive.isCancelled()) co_return;
    const CancellationToken alive = _alive.token();
    Outcome<std::shared_ptr<UserStorage>> read = co_await settle(_services.storage());
    if (alive.isCancelled()) co_return;
    if (read.failed()) {
        logLine(log_tags::kScreensV1, "login link: settings unreadable: " + describeException(read.error()));
        // The code stays filled in; only the notice about the held account is missing.
        co_return;
    }
    const std::shared_ptr<UserStorage> store = read.take();
    const std::string held = heldAccount(*store);
    // Any web page can fire a login link: it only fills the code in, the user decides.
    if (store->account().verified() && !held.empty()) {
        // Makes the screen name the account this computer already holds, and hides the ordinary
        // signed-in line.
        _linkAccount = held;
        _changed();
    }
}

void LoginViewModel::goHome() {
    // Leaving for home is ignored while a sign-in is running. Otherwise the login link is cleared
    // before the screens are closed.
    if (busy()) return;
    _services.clearLoginLink();
    _services.host->popToFirst();
}

}  // namespace vx
