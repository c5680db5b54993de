// Devices and subscription history: this computer first and described truthfully, other devices
// with their lines, "could not load" apart from "none", history ordered by the instant.
#include <gtest/gtest.h>

#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/screen_models/profile_list_models.h"
#include "app/settings/settings_table.h"
#include "app/settings/user_storage.h"
#include "tests/app/screen_models/fake_profile.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A clock whose zone is `offset` ahead of UTC.
std::shared_ptr<VirtualClock> zoneClock(std::chrono::seconds offset) {
    // One constant offset for every instant, so expected local times below are plain sums.
    auto clock = std::make_shared<VirtualClock>();
    clock->setLocalOffset(offset);
    return clock;
}

// The blanks around the name are trimmed in the card's title.
const DeviceDescription kThisPc{.name = " DESKTOP-7Q ", .system = "Windows 11 Version 23H2 (10.0.22631)", .architecture = "x86_64"};

// The entry that the backend marks as current is not listed a second time: four entries give four
// cards, and the first is built from the local description, ignoring the backend's name, platform
// and version. Its activity is "Сегодня" whatever time the backend reports.
TEST(ProfileLists, DeviceCards) {
    const std::shared_ptr<VirtualClock> zone = zoneClock(3h);
    const Clock& clock = *zone;
    ProfileSource::Devices devices;
    devices.items = {
        {"This PC as the backend knows it", "android", "14", true, "2026-03-07T06:05:00Z"s},
        {"iPhone", "ios", std::nullopt, false, "2026-03-07T06:05:00Z"s},
        {"Laptop", "", "10.0.19045"s, false, "garbage"s},
        {"", "", std::nullopt, false, std::nullopt},
    };
    const std::vector<DeviceCard> cards = profile_lists::deviceCards(kThisPc, devices, clock);
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0].title, "DESKTOP-7Q");
    EXPECT_EQ(cards[0].subtitle, "Windows 11 Version 23H2 (10.0.22631) · Сейчас используется");
    EXPECT_EQ(cards[0].activity, "Сегодня");
    EXPECT_TRUE(cards[0].current);
    EXPECT_EQ(cards[0].subtitle.find("Android"), std::string::npos);
    // 06:05 UTC plus 3 hours is 09:05; without a version the subtitle is the platform alone.
    EXPECT_EQ((std::vector<std::string>{cards[1].title, cards[1].subtitle, cards[1].activity}),
              (std::vector<std::string>{"iPhone", "ios", "07.03.2026 09:05"}));
    // A missing platform leaves the version without a separator, and a time that cannot be read
    // gives an empty activity rather than the raw text.
    EXPECT_EQ((std::vector<std::string>{cards[2].title, cards[2].subtitle, cards[2].activity}),
              (std::vector<std::string>{"Laptop", "10.0.19045", ""}));
    EXPECT_EQ((std::vector<std::string>{cards[3].title, cards[3].subtitle, cards[3].activity}),
              (std::vector<std::string>{"Устройство", "", ""}));
    // Even an empty device list produces the card for this computer, here with the fallback title
    // because the description has no name.
    EXPECT_EQ(profile_lists::deviceCards({}, {}, clock).front().title, "Этот компьютер");
}

// Newest first, by the instant and down to fractions of a second: 10:00:00.5 at +03:00 is
// 07:00:00.5 UTC and precedes 07:00:00.25, which precedes 07:00:00. Sorting the strings would put
// the last two the wrong way round, since "." sorts before "Z".
TEST(ProfileLists, HistoryIsOrderedByTheInstantAndShownInLocalTime) {
    const std::shared_ptr<VirtualClock> zone = zoneClock(3h);
    const Clock& clock = *zone;
    const std::vector<ProfileSource::HistoryItem> items = {
        {"2026-02-01T00:00:00Z", "TRIAL_STARTED", std::nullopt},
        {"not a date", "SOMETHING_NEW", std::nullopt},
        {"2026-03-01T10:00:00.5+03:00", "FULL_ACTIVATED", "2026-03-31T21:30:00Z"s},  // 07:00:00.5 UTC
        {"2026-03-01T07:00:00Z", "SMART_RENEWED", ""s},
        {"2026-03-01T07:00:00.25Z", "FULL_RENEWED", std::nullopt},
        {"", "ACCOUNT_CONNECTED", std::nullopt},
    };
    std::vector<std::string> order;
    for (const HistoryCard& card : profile_lists::historyCards(items, clock)) {
        order.push_back(card.emoji + " " + card.label + " | " + card.date + (card.until ? " | " + *card.until : ""));
    }
    // Entries without a readable date go last, keep their input order and show an empty date. The
    // end of 31 March 21:30 UTC falls on 1 April locally, and an empty end text counts as no end.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "🛡 Full VPN активирован | 01.03.2026 | до 01.04.2026",
                         "🛡 Full VPN продлён | 01.03.2026",
                         "⚡ Smart Routing продлён | 01.03.2026",
                         "🎁 Пробный доступ активирован | 01.02.2026",
                         "• Событие аккаунта | ",
                         "👤 Аккаунт подключён | ",
                     }));
}

// Text without a zone is taken as already local and printed unshifted; text ending in Z is moved
// by the offset, so 02:00 UTC at −5h becomes 21:00 on 28 February. The −5h rows catch a wrong
// reading as UTC, which would turn a bare 1 March into 28 February.
TEST(ProfileLists, TextsWithoutZoneAreTheUsersLocalTime) {
    struct Case {
        std::chrono::seconds offset;
        std::string text;
        std::string lastSeen;
        std::string date;
    };
    const std::vector<Case> cases = {
        {3h, "2026-03-07", "07.03.2026 00:00", "07.03.2026"},
        {3h, "2026-03-07T09:05:00", "07.03.2026 09:05", "07.03.2026"},
        {-5h, "2026-03-01", "01.03.2026 00:00", "01.03.2026"},
        {-5h, "2026-03-01T00:30", "01.03.2026 00:30", "01.03.2026"},
        {-5h, "2026-03-01T02:00:00Z", "28.02.2026 21:00", "28.02.2026"},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<VirtualClock> zone = zoneClock(c.offset);
        // The same text goes through three places that format it: last seen, the event date and
        // the end date.
        ProfileSource::Devices devices;
        devices.items = {{"iPhone", "ios", std::nullopt, false, c.text}};
        const std::vector<DeviceCard> cards = profile_lists::deviceCards(kThisPc, devices, *zone);
        // No entry is marked current, so this computer is put in front and the phone lands at
        // index 1.
        ASSERT_EQ(cards.size(), 2u) << c.text;
        EXPECT_EQ(cards[1].activity, c.lastSeen) << c.text << " at " << c.offset.count();
        const std::vector<HistoryCard> history =
            profile_lists::historyCards({{c.text, "FULL_ACTIVATED", c.text}}, *zone);
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].date, c.date) << c.text << " at " << c.offset.count();
        EXPECT_EQ(history[0].until, "до " + c.date) << c.text << " at " << c.offset.count();
    }
}

// Codes match by exact case: "full_renewed" falls through to the neutral label, just like an
// unknown code.
TEST(ProfileLists, EventLabels) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"ACCOUNT_CONNECTED", "👤", "Аккаунт подключён"},   {"TRIAL_STARTED", "🎁", "Пробный доступ активирован"},
        {"TRIAL_EXPIRED", "⌛", "Пробный доступ завершён"},  {"SMART_ACTIVATED", "⚡", "Smart Routing активирован"},
        {"SMART_RENEWED", "⚡", "Smart Routing продлён"},    {"FULL_ACTIVATED", "🛡", "Full VPN активирован"},
        {"FULL_RENEWED", "🛡", "Full VPN продлён"},          {"ENTITLEMENT_EXPIRED", "⌛", "Подписка завершена"},
        {"full_renewed", "•", "Событие аккаунта"},          {"PROMO", "•", "Событие аккаунта"},
    };
    for (const auto& [code, emoji, label] : cases) {
        const profile_lists::EventLabel got = profile_lists::historyEventLabel(code);
        EXPECT_EQ(got.emoji, emoji) << code;
        EXPECT_EQ(got.label, label) << code;
    }
}

// The card for this computer stays even when the backend fails, so the count is 1 and the message
// alone tells failure from an empty answer. Once there is something to list, the message is empty.
TEST(ProfileScreens, LoadStatesTellFailureApartFromNothing) {
    struct Case {
        const char* name;
        bool signedIn;
        bool ok;
        bool withOthers;
        std::string devicesMessage;
        std::size_t deviceCards;
        std::string historyMessage;
    };
    // Being signed out is not reported as a failure; it reads the same as an account with nothing
    // to show.
    const std::vector<Case> cases = {
        {"signed out", false, true, false, profile_lists::kNoOthers, 1, profile_lists::kHistoryEmpty},
        {"backend failed", true, false, false, profile_lists::kOthersFailed, 1, profile_lists::kHistoryFailed},
        {"no other devices, no history", true, true, false, profile_lists::kNoOthers, 1, profile_lists::kHistoryEmpty},
        {"other devices and history", true, true, true, "", 2, ""},
    };
    for (const Case& c : cases) {
        auto clock = zoneClock(0s);
        auto backend = std::make_shared<test::MemorySettingsBackend>();
        auto storage = std::make_shared<UserStorage>(syncWait(SettingsStore::open(backend)), clock);
        if (c.signedIn) syncWait(storage->store().setString(std::string(storage_keys::kSessionToken), "tok"));
        auto profile = std::make_shared<test::FakeProfile>();
        profile->devicesAnswer.ok = profile->historyAnswer.ok = c.ok;
        if (c.withOthers) {
            profile->devicesAnswer.items = {{"Phone", "ios", std::nullopt, false, std::nullopt}};
            profile->historyAnswer.items = {{"2026-03-01T00:00:00Z", "FULL_ACTIVATED", std::nullopt}};
        }
        const ProfileScreenServices services{
            .storage = [storage]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
                std::shared_ptr<UserStorage> current = storage;
                co_return current;
            },
            .profile = profile,
            .device = kThisPc,
            .clock = clock};
        MyDevicesModel devices(services);
        SubscriptionHistoryModel history(services);
        EXPECT_TRUE(devices.loading()) << c.name;
        syncWait(*clock, devices.load());
        syncWait(*clock, history.load());
        EXPECT_EQ(devices.messageText(), c.devicesMessage) << c.name;
        EXPECT_EQ(devices.deviceCards().size(), c.deviceCards) << c.name;
        EXPECT_EQ(history.messageText(), c.historyMessage) << c.name;
        const std::optional<std::string> token = c.signedIn ? std::optional<std::string>("tok") : std::nullopt;
        // Both models ask the profile even when signed out, one request each, and then pass no
        // token instead of an empty string.
        EXPECT_EQ(profile->tokens, (std::vector<std::optional<std::string>>{token, token})) << c.name;
    }
}

}  // namespace
}  // namespace vx
