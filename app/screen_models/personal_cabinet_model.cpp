/*
 * Drives the account cabinet: it turns the linked state and the last status into texts for the
 * view, and runs login, logout, diagnostics and support. Refreshing is the central step, reached
 * from the start, a status change, a login and a failed logout; it settles whether an account is
 * linked before it asks for the status. The texts are computed on demand from that state, so each
 * flow changes the fields first and then emits the change signal. Flows hold a shared alive flag
 * and check it after a wait before they touch the model again.
 */
#include "app/screen_models/personal_cabinet_model.h"

#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/foundation/text/bounded_text.h"
#include "app/screen_models/refused_link.h"
#include "app/screen_models/settings_screen_model.h"
#include "app/settings/user_storage.h"

namespace vx {

namespace {

QString accentName(Accent accent) {
    switch (accent) {
        case Accent::green: return QStringLiteral("green");
        case Accent::cyan: return QStringLiteral("cyan");
        case Accent::red: return QStringLiteral("red");
        case Accent::yellow: return QStringLiteral("yellow");
        case Accent::grey: break;
    }
    // Outside the switch, so grey also covers a value that matches no case.
    return QStringLiteral("grey");
}

// A missing line becomes an empty string, so the view cannot tell the two apart.
QString text(const std::optional<std::string>& value) { return QString::fromStdString(value.value_or("")); }

}  // namespace

// The clock is read from the member because the parameter has already been moved from. This needs
// _services to be declared before _tariffTexts, as members are initialised in declaration order.
PersonalCabinetModel::PersonalCabinetModel(PersonalCabinetServices services, std::shared_ptr<ScreenHost> host,
                                           QObject* parent)
    : QObject(parent), _services(std::move(services)), _host(std::move(host)), _tariffTexts(_services.clock) {}

PersonalCabinetModel::~PersonalCabinetModel() { *_alive = false; }

CabinetHeader PersonalCabinetModel::headerValue() const {
    return cabinet_texts::header(_linked, _loading, _status, _services.clock->utcNow());
}

CabinetCard PersonalCabinetModel::cardValue() const {
    const std::shared_ptr<Clock> clock = _services.clock;
    // The offset is asked for the moment being shown, not for now, since the two can differ across
    // a clock change. The lambda holds its own reference to the clock.
    return cabinet_texts::card(_linked, _status, clock->utcNow(), [clock](auto at) { return clock->localOffset(at); });
}

std::vector<CapabilityRow> PersonalCabinetModel::capabilityRows() const {
    return cabinet_texts::capabilities(_linked, _status);
}

QVariantMap PersonalCabinetModel::header() const {
    const CabinetHeader h = headerValue();
    return {{"accent", accentName(h.accent)},        {"signedOutIcon", h.signedOutIcon},
            {"statusLine", QString::fromStdString(h.statusLine)},
            {"tierLine", text(h.tierLine)},         {"tierLineRed", h.tierLineRed},
            {"daysLine", text(h.daysLine)},         {"messengerLine", text(h.messengerLine)},
            {"messengerLinked", h.messengerLinked}, {"connectButton", h.connectButton}};
}

QVariantMap PersonalCabinetModel::card() const {
    const CabinetCard c = cardValue();
    return {{"accent", accentName(c.accent)},
            {"icon", QString::fromStdString(c.icon)},
            {"title", QString::fromStdString(c.title)},
            {"expiryLine", text(c.expiryLine)}};
}

QVariantList PersonalCabinetModel::capabilities() const {
    QVariantList rows;
    for (const CapabilityRow& row : capabilityRows()) {
        rows.append(QVariantMap{{"title", QString::fromStdString(row.title)},
                                {"available", row.available},
                                {"accessibleName", QString::fromStdString(row.accessibleName)}});
    }
    return rows;
}

void PersonalCabinetModel::start() {
    // A repeated start keeps the existing watch and only refreshes again, so one status change
    // does not set off several refreshes.
    if (_services.watchStatus && !_statusWatch.active()) {
        _statusWatch = _services.watchStatus([this] { spawn(refresh(), "cabinet status change"); });
    }
    spawn(refresh(), "cabinet refresh");
}
void PersonalCabinetModel::login() { spawn(runLogin(), "cabinet login"); }
void PersonalCabinetModel::logout() { spawn(runLogout(), "cabinet logout"); }
void PersonalCabinetModel::showDiagnostics() { spawn(loadDiagnostics(), "cabinet diagnostics"); }

void PersonalCabinetModel::copyLogPath() {
    if (!_logPath) return;
    _services.copyText(*_logPath);
    _host->snack(kPathCopied, std::chrono::milliseconds(2000));
}

void PersonalCabinetModel::showSupport() {
    // Stores a copy of the lines, which the getter returns until the next call. Without a provider
    // the list is empty.
    _supportLines = _services.supportLines ? _services.supportLines() : std::vector<std::string>{};
    emit changed();
}

void PersonalCabinetModel::openSupport() {
    spawn(openLinkOrSayRefused(_host, _services.supportUrl, kSupportRefused, _alive), "cabinet support");
}

QStringList PersonalCabinetModel::supportLines() const {
    QStringList out;
    for (const std::string& line : _supportLines) out.append(QString::fromStdString(line));
    return out;
}

QCoro::Task<> PersonalCabinetModel::refresh() {
    const std::shared_ptr<bool> alive = _alive;
    // Numbers this run so that only the newest one applies its results. If run 1 is still waiting
    // when run 2 starts, run 1 finds 2 in the counter and stops, leaving the loading flag to run
    // 2.
    const std::uint64_t refresh = ++_refreshes;
    Outcome<std::shared_ptr<UserStorage>> opened = co_await settle(_services.storage());
    if (!*alive || refresh != _refreshes) co_return;
    // A store that fails to open reads as no linked account.
    _linked = !opened.failed() && accountIsLinked(*opened.take());
    // Shows the linked state already while the status is being fetched.
    emit changed();
    if (!_linked) {
        _loading = false;
        _followTariffTexts();
        emit changed();
        co_return;
    }
    Outcome<std::optional<CabinetStatus>> status = co_await settle(_services.status());
    if (!*alive || refresh != _refreshes) co_return;
    if (status.failed()) {
        // The previous status stays in place after a failure, whereas a successful but empty
        // answer replaces it.
        logLine(log_tags::kScreensV1, "cabinet: status: " + describeException(status.error()));
    } else {
        _status = status.take();
    }
    _loading = false;
    _followTariffTexts();
    emit changed();
}

void PersonalCabinetModel::_followTariffTexts() {
    // Both are needed, because _status can still hold an earlier answer when the account no longer
    // reads as linked.
    const bool shown = _linked && _status;
    // With nothing shown, an empty expiry is followed. The callback follows again from the current
    // state before it notifies the view, so the texts keep up as time passes.
    _tariffTexts.follow(shown ? _status->expiresAt : std::nullopt, [this] {
        _followTariffTexts();
        emit changed();
    });
}

QCoro::Task<> PersonalCabinetModel::runLogin() {
    const std::shared_ptr<bool> alive = _alive;
    co_await _host->pushLogin({});
    if (!*alive) co_return;
    // The storage is reloaded before the refresh, so that the refresh reads the account as the
    // login screen left it. This runs however that screen was closed.
    _services.reloadStorage();
    co_await refresh();
}

QCoro::Task<> PersonalCabinetModel::runLogout() {
    if (_leaving) co_return;  // a second confirmation never opens while the first runs
    const std::shared_ptr<bool> alive = _alive;
    // Set before the confirmation opens and held until the account has been left; declining clears
    // it so that logout can be tried again.
    _leaving = true;
    const bool answer =
        co_await _host->confirm({.title = kLogoutTitle, .text = kLogoutText, .confirmLabel = kLogoutConfirm});
    if (!*alive) co_return;
    if (!answer) {
        _leaving = false;
        co_return;
    }
    // Settling turns a failure into a value, so the steps below run in either case: the flag is
    // cleared and the storage reloaded.
    Outcome<void> left = co_await settle(leaveAccount(_services.exit));
    if (!*alive) co_return;
    _leaving = false;
    _services.reloadStorage();
    if (left.failed()) {
        logLine(log_tags::kScreensV1, "cabinet: logout: " + describeException(left.error()));
        _host->snack(leaveFailureText(left.error()));
        // After a failure the real state is unknown, so it is read again, and the screen stays if
        // the account is still linked. Success clears the fields directly.
        co_await refresh();
        // Signed out all the same when the account reads as left: the next start clears the rest.
        if (!*alive || _linked) co_return;
    } else {
        _linked = false;
        _status.reset();
        emit changed();
    }
    _host->popToFirst();
}

QCoro::Task<> PersonalCabinetModel::loadDiagnostics() {
    const std::shared_ptr<bool> alive = _alive;
    Outcome<std::optional<std::string>> path = co_await settle(_services.logPath());
    if (!*alive) co_return;
    _logPath = path.failed() ? std::nullopt : path.take();
    // An empty path counts as none, so neither the text nor the copy action has to handle it.
    if (_logPath && _logPath->empty()) _logPath.reset();
    // Drops the answer of an earlier run, which would otherwise remain when a path is found now or
    // the second query fails.
    _missingLog.reset();
    if (!_logPath && _services.missingLog) {
        Outcome<std::optional<std::string>> missing = co_await settle(_services.missingLog());
        if (!*alive) co_return;
        if (!missing.failed()) _missingLog = missing.take();
    }
    emit changed();
}

QString PersonalCabinetModel::logText() const {
    // Shown cut; the path copied is the whole one.
    if (_logPath) return QString::fromStdString(boundedText(*_logPath, text_bounds::kLine));
    // Reached only without a path: the known reason comes first, then the general text.
    if (_missingLog) {
        return QString::fromUtf8(kNoLogThisStart) +
               QString::fromStdString(boundedText(*_missingLog, text_bounds::kLine));
    }
    return QString::fromUtf8(kNoLogYet);
}

}  // namespace vx
