/*
 * Plain records for profile and partner data, with the functions that fill them from JSON. The
 * results carry an ok flag that starts out true, so an empty list means "nothing there" until a
 * caller builds the record with ok off to say "could not be read". The JSON functions leave ok on
 * and report a bad shape by throwing. Records compare by value, member by member.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/foundation/json/json_types.h"

namespace vx {

// fromJson() fills the members by position, so their order matters: two swapped bools would still
// compile.
struct NotificationPrefs {
    bool subscriptionExpiryReminders = true;
    bool marketingNews = false;

    static NotificationPrefs fromJson(const Json& object);
    bool operator==(const NotificationPrefs&) const = default;
};

struct DeviceItem {
    std::string model;
    std::string platform;
    // nullopt when the answer has no value, whereas model and platform then get a default text.
    std::optional<std::string> osVersion;
    bool current = false;
    std::optional<std::string> lastSeen;
    bool operator==(const DeviceItem&) const = default;
};

struct DevicesResult {
    std::vector<DeviceItem> items;
    bool ok = true;
    bool operator==(const DevicesResult&) const = default;
};

struct SubscriptionHistoryItem {
    // Kept as the text the server sent, like expiry; the parser does not check that it is a date.
    std::string date;
    std::string event;
    std::optional<std::string> expiry;
    bool operator==(const SubscriptionHistoryItem&) const = default;
};

struct SubscriptionHistoryResult {
    std::vector<SubscriptionHistoryItem> items;
    bool ok = true;
    bool operator==(const SubscriptionHistoryResult&) const = default;
};

// The need values are the goals that apply when the answer names none. ReferralStatus::fromJson()
// repeats them as its fallbacks.
struct SeniorProgress {
    std::int64_t directPayingClients = 0;
    std::int64_t needDirectPayingClients = 5;
    std::int64_t activePartners = 0;
    std::int64_t needActivePartners = 2;
    std::int64_t partnersWithSales = 0;
    std::int64_t needPartnersWithSales = 2;
    bool blocked = false;
    bool operator==(const SeniorProgress&) const = default;
};

// The partner programme's status; the defaults are the built-in terms.
struct ReferralStatus {
    bool ok = true;
    bool programLive = false;
    std::string role = "client";
    bool isSenior = false;
    std::int64_t availableKopecks = 0;
    std::int64_t pendingKopecks = 0;
    std::int64_t withdrawnKopecks = 0;
    std::int64_t usedForServiceKopecks = 0;
    std::int64_t onReviewKopecks = 0;
    std::int64_t directClients = 0;
    std::int64_t payingClients = 0;
    std::int64_t invitedPartners = 0;
    std::int64_t teamPayingClients = 0;
    SeniorProgress seniorProgress;
    std::optional<std::string> clientUrl;
    std::optional<std::string> partnerUrl;
    bool cashoutEnabled = false;
    bool walletCreditEnabled = false;
    // Money is in whole kopecks: 100000 is 1000 roubles, and the prices below are 99 and 149
    // roubles.
    std::int64_t cashoutMinKopecks = 100000;
    std::int64_t directPct = 30;
    std::int64_t teamFirstPct = 20;
    std::int64_t teamRenewalPct = 10;
    std::int64_t smartKopecks = 9900;
    std::int64_t fullKopecks = 14900;

    // Returns the defaults above and sets nothing but ok.
    static ReferralStatus builtIn(bool ok);
    // Throws std::invalid_argument on a value of the wrong kind (the whole answer then fails).
    static ReferralStatus fromJson(const Json& object);
    bool operator==(const ReferralStatus&) const = default;
};

struct ReferralEvent {
    std::string type;  // "reward" or "adjustment"
    // Zero when the answer gives no amount; a negative amount is kept with its sign.
    std::int64_t amountKopecks = 0;
    std::string createdAt;
    std::optional<std::string> level;
    std::optional<std::string> state;
    std::optional<std::string> source;
    std::optional<std::string> reason;
    bool operator==(const ReferralEvent&) const = default;
};

struct ReferralHistory {
    std::vector<ReferralEvent> items;
    bool programLive = false;
    // Third here, after programLive, so a failed read is written ReferralHistory{{}, false,
    // false}, with one value more than the other list results.
    bool ok = true;
    bool operator==(const ReferralHistory&) const = default;
};

// Throw std::invalid_argument where the answer's shape is wrong.
DevicesResult devicesFromJson(const Json& object);
SubscriptionHistoryResult historyFromJson(const Json& object);
ReferralHistory referralHistoryFromJson(const Json& object);

}  // namespace vx
