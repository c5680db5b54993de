// The referral screens: money in rubles with negative amounts, history rows in local time, the
// senior progress, links, the fallback terms, and the guide asset's reading rules.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/foundation/async/sync_wait.h"
#include "app/foundation/time/virtual_clock.h"
#include "app/screen_models/referral_screen_model.h"
#include "app/settings/settings_table.h"
#include "app/settings/user_storage.h"
#include "tests/app/screen_models/fake_profile.h"
#include "tests/app/screen_models/scripted_host.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Amounts are in kopecks. The fraction is dropped when it is zero and has two digits otherwise, so
// 5 gives "0,05 ₽". INT64_MIN has no positive counterpart in the type: negating it would overflow,
// so the sign and the digits have to be worked out without that step.
TEST(ReferralTexts, Rubles) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0 ₽"},           {5, "0,05 ₽"},           {100, "1 ₽"},     {105, "1,05 ₽"},
        {9900, "99 ₽"},       {150000, "1 500 ₽"},     {100000, "1 000 ₽"}, {123456789, "1 234 567,89 ₽"},
        {-5000, "−50 ₽"},     {-105, "−1,05 ₽"},       {-123456789, "−1 234 567,89 ₽"},
        {INT64_MIN, "−92 233 720 368 547 758,08 ₽"},
    };
    for (const auto& [kopecks, text] : cases) EXPECT_EQ(referral_texts::rub(kopecks), text) << kopecks;
    // Neither grouped nor followed by the currency sign, unlike rub(), so a caller adds its own
    // wording around it.
    EXPECT_EQ(referral_texts::wholeRubles(100000), "1000");
}

TEST(ReferralTexts, HistoryRows) {
    auto clock = std::make_shared<VirtualClock>();
    clock->setLocalOffset(3h);
    using Event = ProfileSource::ReferralEvent;
    struct Case {
        Event event;
        std::string title, subtitle, amount;
        bool positive;
    };
    // Statuses are matched without regard to case, and an unknown one such as "frozen" is printed
    // as it came. 22:30 UTC at +3h moves to the next day, 8 March. A date that has the right shape
    // but is impossible is still rearranged, "2025-13-45" to "45.13.2025"; text without that shape
    // stays as it is. An unrecognised level adds no suffix, and a zero amount counts as positive.
    const std::vector<Case> cases = {
        {{"reward", 15000, "2025-03-07T10:00:00Z", "senior", "paid"s, "Игорь", ""}, "Начисление · 2 ур. от Игорь",
         "07.03.2025 · выплачено", "+150 ₽", true},
        {{"reward", 0, "2025-03-07T22:30:00Z", "direct", "PENDING_REVIEW"s, "", ""}, "Начисление · 1 ур.",
         "08.03.2025 · на проверке", "+0 ₽", true},
        {{"adjustment", -5000, "2025-03-07", "", "Canceled"s, "", ""}, "Корректировка", "07.03.2025 · отменено",
         "−50 ₽", false},
        {{"adjustment", -1, "2025-13-45 broken", "", "frozen"s, "", "Возврат оплаты"}, "Возврат оплаты",
         "45.13.2025 · frozen", "−0,01 ₽", false},
        {{"reward", 100, "вчера", "other", std::nullopt, "", ""}, "Начисление", "вчера", "+1 ₽", true},
    };
    for (const Case& c : cases) {
        const referral_texts::HistoryRow row = referral_texts::historyRow(c.event, *clock);
        EXPECT_EQ(row.title, c.title) << c.title;
        EXPECT_EQ(row.subtitle, c.subtitle) << c.title;
        EXPECT_EQ(row.amount, c.amount) << c.title;
        EXPECT_EQ(row.positive, c.positive) << c.title;
    }
}

// Progress is three pairs of reached and required: 3 of 5 fills 0.6, 4 of 2 is capped at 1.0, and
// 0 of 0 counts as fulfilled instead of dividing by zero.
TEST(ReferralTexts, SeniorRowsAndStatistics) {
    const ProfileSource::SeniorProgress progress{3, 5, 4, 2, 0, 0, false};
    const std::vector<referral_texts::ProgressRow> rows = referral_texts::seniorRows(progress);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "3 / 5");
    EXPECT_DOUBLE_EQ(rows[0].fill, 0.6);
    EXPECT_DOUBLE_EQ(rows[1].fill, 1.0);
    EXPECT_EQ(rows[2].text, "0 / 0");
    EXPECT_DOUBLE_EQ(rows[2].fill, 1.0);

    ProfileSource::ReferralStatus status;
    status.directClients = 7;
    status.payingClients = 2;
    status.role = "partner";
    EXPECT_EQ(referral_texts::statisticsRows(status)[0].value, "7 (платящих: 2)");
    EXPECT_EQ(referral_texts::statisticsRows(status)[3].value, "Партнёр");
    // The senior flag wins over the role text, which still says partner.
    status.isSenior = true;
    EXPECT_EQ(referral_texts::statisticsRows(status)[3].value, "Старший партнёр 🏆");
}

// Keeps storage with a session token, a profile that answers from preset fields and a scripted
// host. The storage callback captures this, so the world must be declared before the model that
// uses it.
struct ReferralWorld {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<UserStorage> storage;
    std::shared_ptr<test::FakeProfile> profile = std::make_shared<test::FakeProfile>();
    std::shared_ptr<test::ScriptedHost> host = std::make_shared<test::ScriptedHost>();
    ReferralWorld() {
        storage = std::make_shared<UserStorage>(
            syncWait(SettingsStore::open(std::make_shared<test::MemorySettingsBackend>())), clock);
        syncWait(storage->store().setString(std::string(storage_keys::kSessionToken), "tok"));
    }
    // Without an argument the guide callback is an empty function, and the model has to fall back
    // to its built-in label.
    ReferralScreenServices services(std::function<std::optional<ReferralGuide>()> guide = {}) {
        return {.storage = [this]() -> QCoro::Task<std::shared_ptr<UserStorage>> {
                    std::shared_ptr<UserStorage> current = storage;
                    co_return current;
                },
                .profile = profile,
                .clock = clock,
                .copyText = host->copyInto(),
                .guide = std::move(guide)};
    }
};

// No status is set on the profile, and its default counts as a failed one. The screen still shows
// prices and percentages from the fallback terms, but there is no link: the copy puts nothing on
// the clipboard and says so.
TEST(ReferralScreen, AFailedStatusShowsTheTermsAndLinksWaitForTheProgramme) {
    ReferralWorld world;
    ReferralScreenModel model(world.services(), world.host);
    EXPECT_TRUE(model.loading());
    syncWait(*world.clock, model.load());
    ASSERT_FALSE(model.loading());
    EXPECT_EQ(model.notes(), (std::vector<std::string>{ReferralScreenModel::kPreviewNote, ReferralScreenModel::kFailedNote}));
    const QVariantMap body = model.body();
    EXPECT_EQ(body["directChip"].toString().toStdString(), "до 30%");
    EXPECT_EQ(body["teamChip"].toString().toStdString(), "10%");
    EXPECT_EQ(body["smartPrice"].toString().toStdString(), "99 ₽");
    EXPECT_EQ(body["fullPrice"].toString().toStdString(), "149 ₽");
    EXPECT_EQ(model.guideLabelText(), "❓ Как это работает");
    model.copyClientLink();
    EXPECT_TRUE(world.host->copied.empty());
    EXPECT_EQ(world.host->snacks, std::vector<std::string>{ReferralScreenModel::kNoLink});
}

// An empty partner address is treated like a missing one, so two copy calls give one copied text
// and two messages. Balances not set here are still listed, as "0 ₽".
TEST(ReferralScreen, AStatusWithBalancesLinksAndCashOut) {
    ReferralWorld world;
    ProfileSource::ReferralStatus status;
    status.ok = true;
    status.programLive = true;
    status.availableKopecks = 100000;
    status.pendingKopecks = 5;
    status.clientUrl = "https://veltrix.localhost/r/c1";
    status.partnerUrl = "";
    status.cashoutEnabled = true;
    world.profile->statusAnswer = status;
    ReferralGuide guide;
    guide.entryLabel = "📘 Как работает программа";
    ReferralScreenModel model(world.services([guide] { return std::optional(guide); }), world.host);
    syncWait(*world.clock, model.load());
    EXPECT_TRUE(model.notes().empty());
    EXPECT_EQ(model.body()["available"].toString().toStdString(), "1 000 ₽");
    EXPECT_EQ(model.balanceEntries(), (std::vector<std::pair<std::string, std::string>>{
                                          {"Ожидает", "0,05 ₽"}, {"Выведено", "0 ₽"}, {"На VPN", "0 ₽"}}));
    EXPECT_EQ(model.cashoutLabel(), "Вывести от 1000 ₽");
    EXPECT_EQ(model.guideLabelText(), "📘 Как работает программа");
    model.copyClientLink();
    model.copyPartnerLink();
    EXPECT_EQ(world.host->copied, std::vector<std::string>{"https://veltrix.localhost/r/c1"});
    EXPECT_EQ(world.host->snacks,
              (std::vector<std::string>{"Скопировал клиентскую ссылку 👍", ReferralScreenModel::kNoLink}));
    EXPECT_EQ(world.profile->tokens.front(), std::optional<std::string>("tok"));
}

// After the rows come the live flag and the success flag. A failed request, a programme that is
// not live and an empty list each get their own message.
TEST(ReferralScreen, HistoryFeedStates) {
    using History = ProfileSource::ReferralHistory;
    const std::vector<std::pair<History, std::string>> cases = {
        {History{{}, true, false}, ReferralScreenModel::kHistoryFailed},
        {History{{}, false, true}, ReferralScreenModel::kHistoryNotLive},
        {History{{}, true, true}, ReferralScreenModel::kHistoryEmpty},
        {History{{{"reward", 100, "2025-03-07T10:00:00Z", "direct", std::nullopt, "", ""}}, true, true}, ""},
    };
    for (const auto& [history, message] : cases) {
        ReferralWorld world;
        world.profile->referralHistoryAnswer = history;
        ReferralScreenModel model(world.services(), world.host);
        syncWait(*world.clock, model.loadHistory());
        EXPECT_EQ(model.historyMessageText(), message);
        // Message and rows exclude each other: an empty message goes with the one row.
        EXPECT_EQ(model.historyRowValues().size(), message.empty() ? 1u : 0u);
    }
}

// A guide is usable only if one step survives reading; otherwise parse() returns nothing. Steps
// that are no objects or have no body are skipped, so the 7 in the list leaves one step. Numbers
// are accepted in place of text for title, body, version and paragraphs.
TEST(ReferralGuideAsset, ReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        bool present;
        std::size_t steps;
        std::string terms;  // the caption line
        std::size_t paragraphs;
    };
    const std::vector<Case> cases = {
        {"not JSON", "<html>", false, 0, "", 0},
        {"not an object", "[1]", false, 0, "", 0},
        {"no steps", R"({"steps":[]})", false, 0, "", 0},
        {"only steps without a body", R"({"steps":[{"title":"a"},{"title":"b","body":null}]})", false, 0, "", 0},
        {"steps not a list", R"({"steps":{"title":"a","body":"b"}})", false, 0, "", 0},
        {"numeric version", R"({"steps":[{"title":"a","body":"b"},7],"terms_label":"Правила","rule_version":3})", true, 1,
         "Правила · 3", 0},
        {"version without a caption", R"({"steps":[{"title":"a","body":"b"}],"rule_version":"2"})", true, 1, "", 0},
        {"paragraphs without a title", R"({"steps":[{"title":1,"body":2}],"duplicate_rule":{"paragraphs":["x",5]}})",
         true, 1, "", 2},
        {"a rule that is no object", R"({"steps":[{"title":"a","body":"b"}],"duplicate_rule":["x"]})", true, 1, "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<ReferralGuide> guide = ReferralGuide::parse(c.text);
        ASSERT_EQ(guide.has_value(), c.present) << c.name;
        if (!guide) continue;
        EXPECT_EQ(guide->steps.size(), c.steps) << c.name;
        EXPECT_EQ(guide->duplicateParagraphs.size(), c.paragraphs) << c.name;
        // The version is shown behind the caption and needs it: with a version alone the line
        // stays empty.
        EXPECT_EQ(ReferralGuideModel(guide, true).termsLineText(), c.terms) << c.name;
        EXPECT_EQ(guide->entryLabel, "❓ Как это работает") << c.name;
    }
    // A bare file name in asset gets the tutorial folder in front; a field that is left out stays
    // an empty optional.
    const std::optional<ReferralGuide> guide =
        ReferralGuide::parse(R"({"steps":[{"title":"a","body":"b","asset":"step1.png"}],"entry_button":"Гид"})");
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->steps[0].assetPath(), "assets/referral/tutorial/step1.png");
    EXPECT_FALSE(guide->steps[0].semantic.has_value());
    EXPECT_EQ(guide->entryLabel, "Гид");
}

// Reads the guide as it lies in the source tree, so an edit that breaks the JSON or names a
// picture that is not there fails here.
TEST(ReferralGuideAsset, ThePackagedGuideReadsAndItsImagesExist) {
    const std::string root = VX_SOURCE_DIR;
    std::ifstream file(root + "/assets/referral/referral_guide_v1.json");
    // Checked before parsing, as an unopened file would give empty text and look like a malformed
    // guide.
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    const std::optional<ReferralGuide> guide = ReferralGuide::parse(text.str());
    ASSERT_TRUE(guide);
    EXPECT_GE(guide->steps.size(), 3u);
    for (const ReferralGuideStep& step : guide->steps) {
        // A step may do without a picture; those that name one are checked by opening the file,
        // not by decoding it.
        if (!step.assetPath()) continue;
        EXPECT_TRUE(std::ifstream(VX_GUIDE_PICTURES_BASE "/" + *step.assetPath()).good()) << *step.assetPath();
    }
}

}  // namespace
}  // namespace vx
