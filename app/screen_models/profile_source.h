#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

namespace vx {

// The account's profile calls as the cabinet's screens read them. Every call takes the stored
// session token (none: signed out) and never fails: a failure is a result whose ok flag is false
// (or none, for the notification preferences).
class ProfileSource {
public:
    struct Device {
        std::string model;     // "Устройство" when the backend named none
        std::string platform;  // empty when missing
        std::optional<std::string> osVersion;
        bool current = false;
        std::optional<std::string> lastSeen;  // the backend's date-time text
    };
    struct Devices {
        std::vector<Device> items;
        bool ok = true;
    };
    struct HistoryItem {
        std::string date;   // empty when missing
        std::string event;  // never empty
        std::optional<std::string> expiry;
    };
    struct History {
        std::vector<HistoryItem> items;
        bool ok = true;
    };
    struct NotificationPrefs {
        bool subscriptionExpiryReminders = true;
        bool marketingNews = false;
        bool operator==(const NotificationPrefs&) const = default;
    };
    struct SeniorProgress {
        std::int64_t directPayingClients = 0, needDirectPayingClients = 5;
        std::int64_t activePartners = 0, needActivePartners = 2;
        std::int64_t partnersWithSales = 0, needPartnersWithSales = 2;
        bool blocked = false;
    };
    struct ReferralStatus {
        bool ok = false;
        bool programLive = false;
        std::string role = "client";
        bool isSenior = false;
        std::int64_t availableKopecks = 0, pendingKopecks = 0, onReviewKopecks = 0, withdrawnKopecks = 0,
                     usedForServiceKopecks = 0;
        std::int64_t directClients = 0, payingClients = 0, invitedPartners = 0, teamPayingClients = 0;
        SeniorProgress seniorProgress;
        std::optional<std::string> clientUrl, partnerUrl;
        bool cashoutEnabled = false, walletCreditEnabled = false;
        std::int64_t cashoutMinKopecks = 100000;
        std::int64_t directPct = 30, teamFirstPct = 20, teamRenewalPct = 10;
        std::int64_t smartKopecks = 9900, fullKopecks = 14900;
    };
    struct ReferralEvent {
        std::string type;  // "reward" or "adjustment"
        std::int64_t amountKopecks = 0;
        std::string createdAt;
        std::string level;
        std::optional<std::string> state;
        std::string source;
        std::string reason;
    };
    struct ReferralHistory {
        std::vector<ReferralEvent> items;
        bool programLive = false;
        bool ok = false;
    };

    virtual ~ProfileSource() = default;
    virtual QCoro::Task<Devices> devices(std::optional<std::string> token) = 0;
    virtual QCoro::Task<History> history(std::optional<std::string> token) = 0;
    virtual QCoro::Task<std::optional<NotificationPrefs>> notificationPrefs(std::optional<std::string> token) = 0;
    virtual QCoro::Task<bool> setNotificationPrefs(std::optional<std::string> token, NotificationPrefs prefs) = 0;
    // The status may fail (the screen then shows the built-in terms); the history never does.
    virtual QCoro::Task<ReferralStatus> referralStatus(std::optional<std::string> token) = 0;
    virtual QCoro::Task<ReferralHistory> referralHistory(std::optional<std::string> token) = 0;
};

}  // namespace vx
