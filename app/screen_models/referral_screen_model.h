/*
 * Declares the two models behind the partner programme: the main screen with its history sheet,
 * and the guide. The screen model takes its outside access through a services struct and a host,
 * keeps the last status and history, and announces changes with a single signal. The history
 * exists twice, as plain rows and as the list model that the view shows, and the two are brought
 * in line after each change. The guide model is handed its data once and does not change
 * afterwards.
 */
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

#include "app/screen_models/keyed_rows_model.h"
#include "app/screen_models/profile_list_models.h"
#include "app/screen_models/referral_guide.h"
#include "app/screen_models/referral_texts.h"
#include "app/screen_models/screen_host.h"

namespace vx {

// Copied whole into each fetch, so the shared pointers keep their targets alive until that fetch
// ends. The profile, clock and copyText members are used without a null check and must be set; an
// empty guide function is skipped.
struct ReferralScreenServices {
    std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage;
    std::shared_ptr<ProfileSource> profile;
    std::shared_ptr<Clock> clock;
    std::function<void(std::string)> copyText;  // the system clipboard, plain text
    std::function<std::optional<ReferralGuide>()> guide = &ReferralGuide::load;
};

// The partner programme: terms, balances, counts, the senior progress, the invitation links and
// the sheets. It only shows: nothing here changes anything on the server.
class ReferralScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QVariantMap body READ body NOTIFY changed)
    Q_PROPERTY(QString guideLabel READ guideLabel NOTIFY changed)
    Q_PROPERTY(bool programLive READ programLive NOTIFY changed)
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY changed)
    Q_PROPERTY(QString historyMessage READ historyMessage NOTIFY changed)
    Q_PROPERTY(QObject* historyRows READ historyRows CONSTANT)

public:
    static constexpr const char* kTitle = "Партнёрская программа";
    static constexpr const char* kPreviewNote = "⚙️ Программа в подготовке — это предпросмотр. Начисления и вывод включатся позже.";
    static constexpr const char* kFailedNote = "Не удалось обновить данные. Показаны условия программы.";
    static constexpr const char* kNoLink = "Ссылка станет доступна после запуска программы";
    static constexpr const char* kHistoryFailed = "Не удалось загрузить историю. Попробуй позже.";
    static constexpr const char* kHistoryNotLive = "Программа ещё не запущена — операций пока нет.";
    static constexpr const char* kHistoryEmpty = "Операций пока нет. Здесь появятся начисления после оплат приглашённых.";
    static constexpr const char* kFootnote =
        "Вознаграждение — за реальные оплаты клиентов, а не гарантированный доход. Максимум 2 уровня. Комиссию за "
        "вывод оплачивает получатель; оплата своего VXVPN бонусами — без комиссии.";

    ReferralScreenModel(ReferralScreenServices services, std::shared_ptr<ScreenHost> host, QObject* parent = nullptr);
    ~ReferralScreenModel() override;

    // Turns false when the first load ends, whether it succeeded or fell back. A later load keeps
    // the earlier status in place while it waits.
    bool loading() const { return !_status.has_value(); }
    const std::optional<ProfileSource::ReferralStatus>& status() const { return _status; }
    // The body's lines in their order, for the view and the tests.
    std::vector<std::string> notes() const;
    std::vector<std::pair<std::string, std::string>> balanceEntries() const;  // label, amount
    std::string cashoutLabel() const;
    QVariantMap body() const;
    QString guideLabel() const { return QString::fromStdString(_guideLabel); }
    // The guide opened from here tells whether the programme pays out yet.
    bool programLive() const { return _status && _status->programLive; }
    const std::string& guideLabelText() const { return _guideLabel; }

    bool historyLoading() const { return _historyLoading; }
    std::string historyMessageText() const { return _historyMessage; }
    QString historyMessage() const { return QString::fromStdString(_historyMessage); }
    const std::vector<referral_texts::HistoryRow>& historyRowValues() const { return _historyRows; }
    // The rows as the history sheet's list shows them.
    KeyedRowsModel* historyRows() { return &_shownHistory; }

    // The invokable forms spawn the work and hand nothing back; load() and loadHistory() are the
    // same work as tasks that a caller can await.
    Q_INVOKABLE void start();
    Q_INVOKABLE void copyClientLink();
    Q_INVOKABLE void copyPartnerLink();
    Q_INVOKABLE void openHistory();

    QCoro::Task<> load();
    QCoro::Task<> loadHistory();
    void copyLink(const std::optional<std::string>& link, const std::string& word);

signals:
    // One signal serves every property that can change, so a finished load makes the view read all
    // of them again.
    void changed();

private:
    // Copies _historyRows into _shownHistory. Call it after each change to the rows, since the
    // list does not follow them by itself.
    void _showHistory();

    ReferralScreenServices _services;
    std::shared_ptr<ScreenHost> _host;
    // True while the model exists. Running loads share it and read it after their wait; the
    // destructor sets it to false.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    // None until the first load ends; that absence is what loading() reports.
    std::optional<ProfileSource::ReferralStatus> _status;
    // Stays at this default when no guide can be loaded.
    std::string _guideLabel{ReferralGuide::kDefaultEntry};
    bool _historyLoading = false;
    std::string _historyMessage;
    // Gets rows when the server lists operations; otherwise _historyMessage tells why there are
    // none.
    std::vector<referral_texts::HistoryRow> _historyRows;
    KeyedRowsModel _shownHistory;
};

// "Как это работает": the guide's steps, the fixed card and the rules.
class ReferralGuideModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available CONSTANT)
    Q_PROPERTY(QVariantList steps READ steps CONSTANT)
    Q_PROPERTY(QString previewNote READ previewNote CONSTANT)
    Q_PROPERTY(QString termsLine READ termsLine CONSTANT)
    Q_PROPERTY(QString duplicateTitle READ duplicateTitle CONSTANT)
    Q_PROPERTY(QStringList duplicateParagraphs READ duplicateParagraphs CONSTANT)

public:
    static constexpr const char* kTitle = "Как это работает";
    static constexpr const char* kUnavailable =
        "Инструкция сейчас недоступна. Открой Партнёрскую программу позже или спроси в поддержке.";
    static constexpr const char* kPreview =
        "⚙️ Программа в подготовке. Так она будет работать после запуска — начисления и вывод пока выключены.";
    static constexpr const char* kDemoCaption = "Пример. Суммы и коды на картинке — демонстрационные.";

    // Both values are fixed here for the model's whole life, which is what allows its properties
    // to be CONSTANT.
    ReferralGuideModel(std::optional<ReferralGuide> guide, bool programLive, QObject* parent = nullptr);

    bool available() const { return _guide.has_value(); }
    QVariantList steps() const;
    // Depends on the programme alone, so the note is given even when there is no guide.
    QString previewNote() const { return _live ? QString() : QString::fromUtf8(kPreview); }
    // The rules' caption with its version, or empty when there is no caption.
    std::string termsLineText() const;
    QString termsLine() const { return QString::fromStdString(termsLineText()); }
    // The duplicate rule's card: shown only when it has a paragraph; its title may be empty.
    QString duplicateTitle() const;
    QStringList duplicateParagraphs() const;
    const std::optional<ReferralGuide>& guide() const { return _guide; }

private:
    std::optional<ReferralGuide> _guide;
    // Decides only whether previewNote() has text; the steps are the same either way.
    bool _live;
};

}  // namespace vx
