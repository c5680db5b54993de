#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

#include "app/foundation/time/clock.h"
#include "app/screen_models/keyed_rows_model.h"
#include "app/screen_models/profile_lists.h"
#include "app/screen_models/profile_source.h"

namespace vx {

class UserStorage;

struct ProfileScreenServices {
    std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage;
    std::shared_ptr<ProfileSource> profile;
    DeviceDescription device;
    std::shared_ptr<Clock> clock;
};

// The stored session token; none when the store is not loaded or holds none.
QCoro::Task<std::optional<std::string>> storedSessionToken(
    std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage);

enum class ListState { loading, failed, loaded };

// "Мои устройства": this computer, then the account's other devices.
class MyDevicesModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)

public:
    static constexpr const char* kTitle = "Мои устройства";

    MyDevicesModel(ProfileScreenServices services, QObject* parent = nullptr);
    ~MyDevicesModel() override;

    ListState state() const { return _state; }
    bool loading() const { return _state == ListState::loading; }
    const std::vector<DeviceCard>& deviceCards() const { return _cards; }
    // Under the list: why no other devices show; or the whole screen's text when it failed.
    std::string messageText() const;
    QString message() const { return QString::fromStdString(messageText()); }
    // The cards as the screen's list shows them.
    KeyedRowsModel* rows() { return &_rows; }

    Q_INVOKABLE void start();
    QCoro::Task<> load();

signals:
    void changed();

private:
    void _showCards();

    ProfileScreenServices _services;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    ListState _state = ListState::loading;
    std::vector<DeviceCard> _cards;
    KeyedRowsModel _rows;
    bool _othersOk = true;
};

// "История подписки": the account's subscription events, latest first.
class SubscriptionHistoryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rows CONSTANT)

public:
    static constexpr const char* kTitle = "История подписки";

    SubscriptionHistoryModel(ProfileScreenServices services, QObject* parent = nullptr);
    ~SubscriptionHistoryModel() override;

    ListState state() const { return _state; }
    bool loading() const { return _state == ListState::loading; }
    const std::vector<HistoryCard>& historyCards() const { return _cards; }
    std::string messageText() const;
    QString message() const { return QString::fromStdString(messageText()); }
    // The cards as the screen's list shows them.
    KeyedRowsModel* rows() { return &_rows; }

    Q_INVOKABLE void start();
    QCoro::Task<> load();

signals:
    void changed();

private:
    void _showCards();

    ProfileScreenServices _services;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    ListState _state = ListState::loading;
    std::vector<HistoryCard> _cards;
    KeyedRowsModel _rows;
    bool _ok = true;
};

}  // namespace vx
