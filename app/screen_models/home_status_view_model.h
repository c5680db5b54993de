/*
 * Holds the home screen's status view as ready values that the interface reads through properties.
 * The getters only convert what the last refresh stored and never ask the inputs themselves. One
 * signal serves all the properties, so a change in any element makes the bindings of all of them
 * read again. Inputs come in through Services as callbacks, which lets the model wait for parts
 * that are still loading.
 */
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "app/foundation/async/subscription.h"
#include "app/screen_models/connection_actions.h"
#include "app/screen_models/screen_host.h"
#include "app/screen_models/status_elements.h"
#include "app/screen_models/tariff_text_timer.h"

namespace vx {

// The small status elements of the home screen: the account status button, the two subscription
// cards, the update banner and the update-required screen. They only read; a tap opens the
// cabinet or the download.
class HomeStatusViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY viewChanged)
    Q_PROPERTY(QString glyphColour READ glyphColour NOTIFY viewChanged)
    Q_PROPERTY(bool vpnBadge READ vpnBadge NOTIFY viewChanged)
    Q_PROPERTY(bool daysCardVisible READ daysCardVisible NOTIFY viewChanged)
    Q_PROPERTY(QString daysCardText READ daysCardText NOTIFY viewChanged)
    Q_PROPERTY(bool expiryCardVisible READ expiryCardVisible NOTIFY viewChanged)
    Q_PROPERTY(QString expiryCardText READ expiryCardText NOTIFY viewChanged)
    Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY viewChanged)
    Q_PROPERTY(QString bannerLatest READ bannerLatest NOTIFY viewChanged)
    Q_PROPERTY(QString bannerCurrent READ bannerCurrent NOTIFY viewChanged)
    Q_PROPERTY(bool bannerHasLink READ bannerHasLink NOTIFY viewChanged)
    Q_PROPERTY(QString requiredTitle READ requiredTitle NOTIFY viewChanged)
    Q_PROPERTY(QString requiredText READ requiredText NOTIFY viewChanged)
    Q_PROPERTY(QString requiredChangelog READ requiredChangelog NOTIFY viewChanged)
    Q_PROPERTY(bool requiredHasLink READ requiredHasLink NOTIFY viewChanged)

public:
    // Handed over with the link by both download methods, so the banner and the update-required
    // screen share one refusal text.
    static constexpr const char* kDownloadRefused = "Не удалось открыть ссылку на обновление в браузере. Попробуйте ещё раз.";

    // The callbacks may be left empty, and refresh() then uses a stand-by value for each. The
    // pointers have no such fallback: connection and clock are used already in the constructor,
    // host when something is opened.
    struct Services {
        std::shared_ptr<ConnectionActions> connection;
        // Null while the settings load.
        std::function<std::shared_ptr<UserStorage>()> loadedStorage;
        // Left empty, this and remainingDays count as still loading, not as an absent
        // subscription.
        std::function<AsyncValue<SubscriptionStatus>()> subscription;
        std::function<AsyncValue<ActiveTariffRemainingDays>()> remainingDays;
        std::function<UpdateStatus()> updateStatus;
        // Calls back whenever one of the inputs above changes.
        std::function<Subscription(std::function<void()>)> watchInputs;
        std::shared_ptr<ScreenHost> host;
        std::shared_ptr<Clock> clock;
    };

    // Subscribes to the inputs and fills the view before it returns, so the getters hold real
    // values from the start.
    explicit HomeStatusViewModel(Services services, QObject* parent = nullptr);

    const ProfileStatusView& profile() const { return _profile; }
    QString statusLabel() const { return QString::fromStdString(_profile.label); }
    QString glyphColour() const { return QString::fromStdString(_profile.glyphColour); }
    bool vpnBadge() const { return _profile.vpnBadge; }
    // The card is shown exactly when there is a text for it; the text getter gives an empty string
    // for a hidden card.
    bool daysCardVisible() const { return _days.has_value(); }
    QString daysCardText() const { return QString::fromStdString(_days.value_or("")); }
    bool expiryCardVisible() const { return _expiry.has_value(); }
    QString expiryCardText() const { return QString::fromStdString(_expiry.value_or("")); }
    bool bannerVisible() const { return _banner.visible; }
    QString bannerLatest() const { return QString::fromStdString(_banner.latestLine); }
    QString bannerCurrent() const { return QString::fromStdString(_banner.currentLine); }
    bool bannerHasLink() const { return _banner.link.has_value(); }
    QString requiredTitle() const { return QString::fromStdString(_required.title); }
    QString requiredText() const { return QString::fromStdString(_required.text); }
    QString requiredChangelog() const { return QString::fromStdString(_required.changelog.value_or("")); }
    bool requiredHasLink() const { return _required.link.has_value(); }

    // Reads every input again; the subscription cards also when their texts' time has come.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void openUpdate();
    // The download of the update-required screen.
    Q_INVOKABLE void openRequiredUpdate();
    Q_INVOKABLE void openCabinet();

signals:
    void viewChanged();

private:
    // Must stay above the timer, which is built from its clock. Members are destroyed in reverse
    // order, so the subscriptions and the timer go before the services and values that their
    // callbacks use.
    Services _services;
    ProfileStatusView _profile;
    // None hides the card. It differs from an empty text, which would still show one.
    std::optional<std::string> _days;
    std::optional<std::string> _expiry;
    UpdateBannerView _banner;
    UpdateRequiredView _required;
    Subscription _vpnSub;
    Subscription _inputsSub;
    // Calls refresh() when a tariff text is due to change, since passing time alone triggers none
    // of the inputs.
    TariffTextTimer _tariffTexts;
};

}  // namespace vx
