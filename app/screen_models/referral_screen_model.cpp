/*
 * Loads the partner programme's status and history and turns them into the values the view binds
 * to. Each load waits on the network, stores its result in the model and signals changed(), after
 * which the view reads body() and the history again. Until a status arrives the accessors answer
 * with empty values and the copy actions report that there is no link. A load can outlive the
 * screen, so it checks a shared flag after its wait, before touching the model. The guide model
 * loads nothing: it converts the guide it was given.
 */
#include "app/screen_models/referral_screen_model.h"

#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"

namespace vx {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Takes the services by value so that the coroutine frame owns its copies: the profile source
// stays usable across both waits even if the model is destroyed meanwhile. A missing token is
// passed on as none, not treated as a failure here.
QCoro::Task<ProfileSource::ReferralStatus> fetchStatus(ReferralScreenServices services) {
    std::optional<std::string> token = co_await storedSessionToken(services.storage);
    co_return co_await services.profile->referralStatus(std::move(token));
}

QCoro::Task<ProfileSource::ReferralHistory> fetchHistory(ReferralScreenServices services) {
    std::optional<std::string> token = co_await storedSessionToken(services.storage);
    co_return co_await services.profile->referralHistory(std::move(token));
}

}  // namespace

ReferralScreenModel::ReferralScreenModel(ReferralScreenServices services, std::shared_ptr<ScreenHost> host,
                                         QObject* parent)
    : QObject(parent), _services(std::move(services)), _host(std::move(host)) {}

// Tells loads that are still waiting that the model is gone. They hold their own pointer to the
// flag, so the flag outlives the model.
ReferralScreenModel::~ReferralScreenModel() { *_alive = false; }

void ReferralScreenModel::start() { spawn(load(), "referral load"); }
void ReferralScreenModel::openHistory() { spawn(loadHistory(), "referral history"); }
void ReferralScreenModel::copyClientLink() { copyLink(_status ? _status->clientUrl : std::nullopt, "клиентскую"); }
void ReferralScreenModel::copyPartnerLink() { copyLink(_status ? _status->partnerUrl : std::nullopt, "партнёрскую"); }

QCoro::Task<> ReferralScreenModel::load() {
    // Copied into the coroutine frame, because reading _alive through a destroyed model after the
    // wait would itself be invalid.
    const std::shared_ptr<bool> alive = _alive;
    if (_services.guide) {
        if (const std::optional<ReferralGuide> guide = _services.guide()) _guideLabel = guide->entryLabel;
    }
    Outcome<ProfileSource::ReferralStatus> status = co_await settle(fetchStatus(_services));
    if (!*alive) co_return;
    if (status.failed()) {
        logLine(log_tags::kScreensV1, "referral status: " + describeException(status.error()));
        // Filling _status even on failure is what ends loading(); left empty, the screen would
        // stay in its loading state.
        _status = referral_texts::fallbackStatus();
    } else {
        _status = status.take();
    }
    emit changed();
}

QCoro::Task<> ReferralScreenModel::loadHistory() {
    const std::shared_ptr<bool> alive = _alive;
    // The old rows and message go before the fetch and the list is refreshed at once, so a
    // reopened sheet shows loading instead of the last result. The clear also matters because the
    // success branch appends.
    _historyLoading = true;
    _historyRows.clear();
    _historyMessage.clear();
    _showHistory();
    emit changed();
    Outcome<ProfileSource::ReferralHistory> history = co_await settle(fetchHistory(_services));
    if (!*alive) co_return;
    _historyLoading = false;
    if (history.failed()) {
        logLine(log_tags::kScreensV1, "referral history: " + describeException(history.error()));
        _historyMessage = kHistoryFailed;
    } else {
        const ProfileSource::ReferralHistory h = history.take();
        // The order decides the message: an answer that is not ok reads like a failed fetch, and a
        // programme that is not live says so even when the item list is empty too. In the last
        // case rows are built and the message stays empty.
        if (!h.ok) {
            _historyMessage = kHistoryFailed;
        } else if (!h.programLive) {
            _historyMessage = kHistoryNotLive;
        } else if (h.items.empty()) {
            _historyMessage = kHistoryEmpty;
        } else {
            for (const ProfileSource::ReferralEvent& event : h.items) {
                _historyRows.push_back(referral_texts::historyRow(event, *_services.clock));
            }
        }
    }
    _showHistory();
    emit changed();
}

// The word must be a feminine accusative adjective, as it stands before "ссылку": "клиентскую"
// gives "Скопировал клиентскую ссылку 👍". A missing link and an empty one are refused alike, and
// the clipboard is left as it was.
void ReferralScreenModel::copyLink(const std::optional<std::string>& link, const std::string& word) {
    if (!link || link->empty()) {
        _host->snack(kNoLink);
        return;
    }
    _services.copyText(*link);
    _host->snack("Скопировал " + word + " ссылку 👍");
}

std::vector<std::string> ReferralScreenModel::notes() const {
    std::vector<std::string> out;
    if (!_status) return out;
    if (!_status->programLive) out.push_back(kPreviewNote);
    if (!_status->ok) out.push_back(kFailedNote);
    return out;
}

// The review line appears only above zero, while the other three stay even at "0 ₽", so a loaded
// status gives three or four entries.
std::vector<std::pair<std::string, std::string>> ReferralScreenModel::balanceEntries() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!_status) return out;
    out.emplace_back("Ожидает", referral_texts::rub(_status->pendingKopecks));
    if (_status->onReviewKopecks > 0) out.emplace_back("На проверке", referral_texts::rub(_status->onReviewKopecks));
    out.emplace_back("Выведено", referral_texts::rub(_status->withdrawnKopecks));
    out.emplace_back("На VPN", referral_texts::rub(_status->usedForServiceKopecks));
    return out;
}

// Empty when there is no cash-out to offer. With cash-out enabled and a minimum of 100000 kopecks
// it reads "Вывести от 1000 ₽".
std::string ReferralScreenModel::cashoutLabel() const {
    if (!_status || !_status->cashoutEnabled) return {};
    return "Вывести от " + referral_texts::wholeRubles(_status->cashoutMinKopecks) + " ₽";
}

// The keys are the contract with the view, which finds each value by name. Amounts and percentages
// arrive as finished text, so the view does no money arithmetic.
QVariantMap ReferralScreenModel::body() const {
    if (!_status) return {};
    const ProfileSource::ReferralStatus& s = *_status;
    QStringList noteList;
    for (const std::string& note : notes()) noteList.append(q(note));
    QVariantList balances;
    for (const auto& [label, amount] : balanceEntries()) balances.append(QVariantMap{{"label", q(label)}, {"amount", q(amount)}});
    QVariantList senior;
    for (const referral_texts::ProgressRow& row : referral_texts::seniorRows(s.seniorProgress)) {
        senior.append(QVariantMap{{"label", q(row.label)}, {"text", q(row.text)}, {"fill", row.fill}});
    }
    QVariantList stats;
    for (const referral_texts::SheetRow& row : referral_texts::statisticsRows(s)) {
        stats.append(QVariantMap{{"label", q(row.label)}, {"value", q(row.value)}});
    }
    return {{"directChip", q("до " + std::to_string(s.directPct) + "%")},
            {"teamChip", q(std::to_string(s.teamRenewalPct) + "%")},
            {"notes", noteList},
            {"available", q(referral_texts::rub(s.availableKopecks))},
            {"balances", balances},
            {"clients", qint64(s.directClients)},
            {"partners", qint64(s.invitedPartners)},
            {"isSenior", s.isSenior},
            {"seniorRows", senior},
            {"seniorBlocked", s.seniorProgress.blocked},
            {"walletRow", s.walletCreditEnabled},
            {"cashoutRow", q(cashoutLabel())},
            {"statistics", stats},
            {"smartPrice", q(referral_texts::rub(s.smartKopecks))},
            {"fullPrice", q(referral_texts::rub(s.fullKopecks))},
            {"cashoutMinimum", q(referral_texts::wholeRubles(s.cashoutMinKopecks) + " ₽")},
            {"footnote", QString::fromUtf8(kFootnote)}};
}

void ReferralScreenModel::_showHistory() {
    std::vector<QVariantMap> shown;
    shown.reserve(_historyRows.size());
    for (const referral_texts::HistoryRow& row : _historyRows) {
        shown.push_back({{"title", q(row.title)},
                         {"subtitle", q(row.subtitle)},
                         {"amount", q(row.amount)},
                         {"positive", row.positive}});
    }
    _shownHistory.showKeyedByContent(shown);
}

ReferralGuideModel::ReferralGuideModel(std::optional<ReferralGuide> guide, bool programLive, QObject* parent)
    : QObject(parent), _guide(std::move(guide)), _live(programLive) {}

// A step without an image or semantic text still carries both keys, so the view can read them
// without checking for their presence.
QVariantList ReferralGuideModel::steps() const {
    QVariantList out;
    if (!_guide) return out;
    for (const ReferralGuideStep& step : _guide->steps) {
        out.append(QVariantMap{{"title", q(step.title)},
                               {"body", q(step.body)},
                               {"image", q(step.assetPath().value_or(""))},
                               {"semantic", q(step.semantic.value_or(""))}});
    }
    return out;
}

QString ReferralGuideModel::duplicateTitle() const {
    if (!_guide || !_guide->duplicateTitle) return {};
    return q(*_guide->duplicateTitle);
}

QStringList ReferralGuideModel::duplicateParagraphs() const {
    QStringList out;
    if (!_guide) return out;
    for (const std::string& paragraph : _guide->duplicateParagraphs) out.append(q(paragraph));
    return out;
}

// A version without a label gives nothing; the label "Правила" with version "3" gives "Правила ·
// 3".
std::string ReferralGuideModel::termsLineText() const {
    if (!_guide || !_guide->termsLabel) return {};
    std::string line = *_guide->termsLabel;
    if (_guide->ruleVersion) line += " · " + *_guide->ruleVersion;
    return line;
}

}  // namespace vx
