#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

#include "app/deep_links/deep_link_intents.h"
#include "app/providers/provider_container.h"
#include "app/screen_models/screen_host.h"

namespace vx {

enum class StoreStartKind { gift, storePass };

// Which start screen the gate shows for the pending intents: the gift one first.
std::optional<StoreStartKind> pendingStoreStart(const std::optional<GiftVpnIntent>& gift,
                                                const std::optional<StorePassIntent>& storePass);

struct StoreStartTexts {
    std::string appBarTitle;
    std::string heading;
    std::string text;
    std::string smallText;
    std::string connectButton;
    std::string connectNote;
    std::string storeButton;
    std::string cancelButton = "Отмена";
    std::string disclaimer = "Veltrix и Vorn Gifts не являются официальными продуктами Korrand.";

    static StoreStartTexts of(StoreStartKind kind);
};

// The gift and store-pass start screens: open the official store, or cancel. Connecting for a
// few minutes is not available and only says so. The intent is cleared once the store opened or
// the user cancelled; a store page that did not open keeps it and tells the user.
class StoreStartModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appBarTitle READ appBarTitle CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString smallText READ smallText CONSTANT)
    Q_PROPERTY(QString connectButton READ connectButton CONSTANT)
    Q_PROPERTY(QString storeButton READ storeButton CONSTANT)
    Q_PROPERTY(QString disclaimer READ disclaimer CONSTANT)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled NOTIFY changed)

public:
    static constexpr const char* kOpenFailed = "Не удалось открыть Store в браузере. Попробуйте ещё раз.";

    struct Services {
        // Opens the address in the system's browser: false when the system refused.
        std::function<QCoro::Task<bool>(std::string)> open;
        std::function<void()> clearIntent;

        static Services from(ProviderContainer& container, StoreStartKind kind);
    };

    // `storeAddress`: the intent's store address, or for a store pass without one the game's
    // official store page.
    StoreStartModel(StoreStartKind kind, std::string storeAddress, Services services, std::shared_ptr<ScreenHost> host,
                    QObject* parent = nullptr);
    ~StoreStartModel() override;

    QString appBarTitle() const { return q(_texts.appBarTitle); }
    QString heading() const { return q(_texts.heading); }
    QString text() const { return q(_texts.text); }
    QString smallText() const { return q(_texts.smallText); }
    QString connectButton() const { return q(_texts.connectButton); }
    QString storeButton() const { return q(_texts.storeButton); }
    QString disclaimer() const { return q(_texts.disclaimer); }
    QString note() const { return q(_note.value_or("")); }
    const std::optional<std::string>& noteText() const { return _note; }
    bool buttonsEnabled() const { return !_working; }

    Q_INVOKABLE void connectAndOpen();
    Q_INVOKABLE void storeOnly();
    Q_INVOKABLE void cancel();

    QCoro::Task<> runStoreOnly();

signals:
    void changed();

private:
    static QString q(const std::string& text) { return QString::fromStdString(text); }

    StoreStartTexts _texts;
    std::string _address;
    Services _services;
    std::shared_ptr<ScreenHost> _host;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::optional<std::string> _note;
    bool _working = false;
};

// The address the store-pass screen opens: the intent's, else the game's official store page.
std::string storePassAddress(const StorePassIntent& intent);

}  // namespace vx
