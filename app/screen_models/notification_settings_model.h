#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QObject>
#include <QCoro/QCoroTask>

#include "app/screen_models/profile_source.h"
#include "app/screen_models/screen_host.h"

namespace vx {

class UserStorage;

// The preferences in a 2xx answer: none unless the body is a JSON object (a captive portal's
// page is no answer, and must not read as "marketing off"). Absent flags take their defaults.
std::optional<ProfileSource::NotificationPrefs> notificationPrefsFromBody(std::string_view body);

struct NotificationSettingsServices {
    std::function<QCoro::Task<std::shared_ptr<UserStorage>>()> storage;
    std::shared_ptr<ProfileSource> profile;
};

// "Уведомления": the fixed service notices and the one optional kind, news and offers. The
// backend's choice wins when it can be read; a change is stored here and sent there.
class NotificationSettingsModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool marketing READ marketing NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)

public:
    static constexpr const char* kTitle = "Уведомления";
    static constexpr const char* kLocalKey = "vx_notif_marketing_opt_in_v1";
    static constexpr const char* kSaveFailed = "Не удалось сохранить выбор на сервере — вернули прежнее значение.";

    NotificationSettingsModel(NotificationSettingsServices services, std::shared_ptr<ScreenHost> host,
                              QObject* parent = nullptr);
    ~NotificationSettingsModel() override;

    bool marketing() const { return _marketing; }
    bool loaded() const { return _loaded; }
    bool saving() const { return _saving; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void setMarketing(bool on);

    QCoro::Task<> load();
    QCoro::Task<> change(bool on);

signals:
    void changed();

private:
    NotificationSettingsServices _services;
    std::shared_ptr<ScreenHost> _host;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _marketing = false;
    bool _loaded = false;
    bool _saving = false;
    // The reminder choice the backend last gave; a marketing change sends it back unchanged.
    bool _reminders = true;
};

}  // namespace vx
