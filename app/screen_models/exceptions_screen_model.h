#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QCoro/QCoroTask>

#include "app/connection/state/vpn_state.h"
#include "app/foundation/async/subscription.h"
#include "app/screen_models/exceptions_list_model.h"
#include "app/screen_models/exceptions_screen_texts.h"
#include "app/screen_models/screen_host.h"

namespace vx {

// What the exceptions controller publishes for the screen.
struct ExceptionsScreenView {
    bool loaded = false;
    bool eligible = false;
    VpnExceptionsSettings settings;
    std::set<std::string> installed;
    bool installedChecked = false;  // the first existence check of the programs has ended
    std::vector<std::string> newIds;
    bool applying = false;
    std::optional<ExceptionsApplyResult> lastOutcome;
};

// The exceptions controller and the connection as the screen reaches them.
class ExceptionsScreenSource {
public:
    virtual ~ExceptionsScreenSource() = default;
    virtual ExceptionsScreenView view() const = 0;
    virtual const VpnExceptionsCatalog& catalog() const = 0;
    virtual VpnState vpnState() const = 0;
    virtual std::optional<VpnExceptionRules> desiredRules() const = 0;
    virtual std::optional<VpnExceptionRules> appliedRules() const = 0;
    // Called after every change of the view or of the connection.
    virtual void onChange(std::function<void()> callback) = 0;

    virtual QCoro::Task<> load() = 0;
    virtual QCoro::Task<> setMasterOn(bool on) = 0;
    virtual QCoro::Task<> setServiceOn(std::string id, bool on) = 0;
    virtual QCoro::Task<> removeService(std::string id) = 0;
    virtual QCoro::Task<> setSiteOn(std::string domain, bool on) = 0;
    virtual QCoro::Task<> removeSite(std::string domain) = 0;
    // None: added; else the refusal to show.
    virtual QCoro::Task<std::optional<std::string>> addSite(std::string typed) = 0;
    // The native file dialog with the programs filter; none when cancelled.
    virtual QCoro::Task<std::optional<std::string>> pickProgram() = 0;
    virtual QCoro::Task<std::optional<std::string>> addProgram(std::string path) = 0;
    virtual QCoro::Task<> setAppOn(std::string id, bool on) = 0;
    virtual QCoro::Task<> removeApp(std::string id) = 0;
    virtual QCoro::Task<> reset() = 0;
    virtual QCoro::Task<> apply() = 0;
};

// The exceptions screen: renders the controller's view with the connection state; keeps only
// the search text and the add-site dialog's last refusal. Its list is `list`, whose rows change
// one by one; each property tells only of its own changes. `services`, `sites` and `programs`
// are the tiles as plain values, for a reader outside the list.
class ExceptionsScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool eligible READ eligible NOTIFY loadedChanged)
    Q_PROPERTY(bool masterOn READ masterOn NOTIFY masterOnChanged)
    Q_PROPERTY(QVariantMap panel READ panel NOTIFY panelChanged)
    Q_PROPERTY(QObject* list READ list CONSTANT)
    Q_PROPERTY(QVariantList services READ services NOTIFY changed)
    Q_PROPERTY(QVariantList sites READ sites NOTIFY changed)
    Q_PROPERTY(QVariantList programs READ programs NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(QString siteRefusal READ siteRefusal NOTIFY siteRefusalChanged)

public:
    static constexpr const char* kResetTitle = "Сбросить по умолчанию?";
    static constexpr const char* kResetText = "Включатся проверенные сервисы. Ваши сайты, приложения и выбор будут удалены.";
    static constexpr const char* kResetConfirm = "СБРОСИТЬ";
    // What the screen shows when the store did not take a change: the screen shows what is stored.
    static constexpr const char* kSaveFailed = "Не удалось сохранить изменение — попробуйте ещё раз.";

    ExceptionsScreenModel(std::shared_ptr<ExceptionsScreenSource> source, std::shared_ptr<ScreenHost> host,
                          QObject* parent = nullptr);
    ~ExceptionsScreenModel() override;

    bool loaded() const { return _view.loaded; }
    bool eligible() const { return _view.eligible; }
    bool masterOn() const { return _view.settings.masterOn(); }
    ExceptionsListModel* list() const { return _list; }
    ExceptionsPanel panelValue() const;
    std::vector<ServiceTile> serviceTiles() const;
    std::vector<OwnTile> siteTiles() const;
    std::vector<OwnTile> programTiles() const;
    QVariantMap panel() const;
    QVariantList services() const;
    QVariantList sites() const;
    QVariantList programs() const;
    QString search() const { return QString::fromStdString(_search); }
    void setSearch(const QString& text);
    QString siteRefusal() const { return QString::fromStdString(_siteRefusal.value_or("")); }
    const std::optional<std::string>& siteRefusalValue() const { return _siteRefusal; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void setMaster(bool on);
    Q_INVOKABLE void setService(const QString& id, bool on);
    Q_INVOKABLE void hideService(const QString& id);
    Q_INVOKABLE void setSite(const QString& domain, bool on);
    Q_INVOKABLE void deleteSite(const QString& domain);
    Q_INVOKABLE void setProgram(const QString& id, bool on);
    Q_INVOKABLE void deleteProgram(const QString& id);
    Q_INVOKABLE void openSiteDialog();
    // What the open add-site dialog holds; empty once it closes.
    Q_INVOKABLE void setSiteDraft(const QString& typed) { _siteDraft = typed.toStdString(); }
    Q_INVOKABLE void submitSite(const QString& typed);
    Q_INVOKABLE void addProgram();
    Q_INVOKABLE void resetToDefaults();
    Q_INVOKABLE void applyNow();

    // True when the site was added and the dialog may close; a failed save is the refusal shown.
    QCoro::Task<bool> runSubmitSite(std::string typed);
    QCoro::Task<> runAddProgram();
    QCoro::Task<> runReset();
    // Waits for one stored change; a failed save is told in a snack bar instead of thrown.
    QCoro::Task<> runSave(QCoro::Task<> change, std::string what);

signals:
    // The view or the connection changed.
    void changed();
    void loadedChanged();
    void masterOnChanged();
    void panelChanged();
    void searchChanged();
    void siteRefusalChanged();
    void siteDialogDone();

private:
    // Takes the source's view once and tells what of it changed.
    void _refresh();
    void _showList();
    void _setRefusal(std::optional<std::string> refusal);

    // The screen has left the window: nothing acts for it any more, and an address still in the
    // add-site dialog is said not to be added.
    void _left();

    std::shared_ptr<ExceptionsScreenSource> _source;
    std::shared_ptr<ScreenHost> _host;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    ExceptionsScreenView _view;
    ExceptionsPanel _panel;
    ExceptionsListModel* _list;
    std::string _search;
    std::optional<std::string> _siteRefusal;
    std::string _siteDraft;
    Subscription _leavingWatch;
};

}  // namespace vx
