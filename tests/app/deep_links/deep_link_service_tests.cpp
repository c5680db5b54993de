// The link service: intents, confirm-before-act, the connect gate.
#include <gtest/gtest.h>

#include "app/backend/backend_providers.h"
#include "app/deep_links/deep_link_service.h"
#include "app/foundation/async/sync_wait.h"
#include "app/foundation/log/log.h"
#include "app/foundation/time/real_clock.h"
#include "app/settings/storage_providers.h"
#include "tests/support/backend_world.h"
#include "tests/support/memory_settings_backend.h"

namespace vx {
namespace {

// The service is given these hosts when it is made. The payment and gift links below are written
// to match the second and third of them.
const DeepLinkHosts kHosts{"veltrix.test", "pay.veltrix.test", "store.game.test"};

// Stands in for the VPN side of the service. Neither coroutine ever suspends, so what a link
// caused is already recorded when syncWait returns.
class RecordingModePort final : public LinkModePort {
public:
    // Read at each call, so a test can close the gate for one confirmation and open it for the
    // next.
    bool allowConnect = true;
    // Counts refused requests too and is never reset, so later checks in a test expect the running
    // total.
    int gateAsked = 0;
    // The modes in the order they were set; empty proves that a link has not touched the VPN yet.
    std::vector<VpnMode> modes;

    QCoro::Task<bool> mayConnect() override {
        ++gateAsked;
        co_return allowConnect;
    }
    QCoro::Task<> setMode(VpnMode mode) override {
        modes.push_back(mode);
        co_return;
    }
};

// A link source driven by hand: a test sets the start link before init() and plays later links by
// calling the stored listener.
class ScriptedLinks final : public DeepLinkSource {
public:
    std::optional<std::string> start;
    // Also tells whether anyone is listening: it is filled by listen() and emptied when the
    // subscription ends. It holds one listener, so a second listen() would replace the first.
    std::function<void(std::string)> onLink;

    QCoro::Task<std::optional<std::string>> initialLink() override { co_return start; }
    Subscription listen(std::function<void(std::string)> listener) override {
        onLink = std::move(listener);
        // The callback keeps a bare pointer to this object, so the source must outlive the
        // subscription. The fixture declares links before container and service, which are
        // therefore destroyed first.
        return Subscription([this] { onLink = nullptr; });
    }
};

// The container, storage and service are the real ones; settings live in memory, and the mode port
// and link source are the doubles above.
class DeepLinkServiceTest : public ::testing::Test {
protected:
    // The body runs after the member initialisers further down, so world, settings and api already
    // exist. The overrides go in before anything reads their providers.
    DeepLinkServiceTest() {
        // The storage factory gets its own copies of these, so it does not reach back into the
        // fixture when the container runs it later.
        auto backend = settings;
        auto clock = world.clock;
        auto bearer = world.bearer;
        container.overrideWith(
            userStorageProvider, [backend, clock, bearer](ProviderRef) -> QCoro::Task<std::shared_ptr<UserStorage>> {
                co_return std::make_shared<UserStorage>(co_await SettingsStore::open(backend), clock, bearer);
            });
        // Hands out the fixture's own client, so a session set through api in a test belongs to
        // the client the container gives to others.
        container.overrideWith(apiClientProvider, [this](const ProviderRef&) { return api; });
        container.overrideWith(linkModePortProvider,
                               [this](const ProviderRef&) -> std::shared_ptr<LinkModePort> { return port; });
        service = std::make_shared<DeepLinkService>(container, links, kHosts);
    }

    // Asks the container on each call instead of keeping a pointer, so a check reads the storage
    // the provider holds at that moment.
    std::shared_ptr<UserStorage> storage() { return syncWait(container.future(userStorageProvider)); }
    // Waits until the link is fully handled, so the checks after it need no pumping.
    void handle(const std::string& link) { syncWait(service->handleUri(link)); }
    std::optional<PendingLinkAction> pending() { return container.read(pendingLinkActionProvider); }

    // Must stay ahead of api, whose initialiser takes the transport and the bearer from it.
    test::BackendWorld world{std::make_shared<RealClock>()};
    std::shared_ptr<test::MemorySettingsBackend> settings = std::make_shared<test::MemorySettingsBackend>();
    std::shared_ptr<ApiClient> api = std::make_shared<ApiClient>(world.transport, world.bearer);
    std::shared_ptr<RecordingModePort> port = std::make_shared<RecordingModePort>();
    std::shared_ptr<ScriptedLinks> links = std::make_shared<ScriptedLinks>();
    ProviderContainer container;
    std::shared_ptr<DeepLinkService> service;
};

// The code only lands in the intent provider: no chat id is stored and no request goes out. A
// second login link overwrites the first intent, since there is no queue.
TEST_F(DeepLinkServiceTest, LoginLinksOnlyPrefillTheLoginScreen) {
    handle("veltrix://login?code=VX-42");
    EXPECT_EQ(container.read(loginLinkIntentProvider), LoginLinkIntent{"VX-42"});
    EXPECT_FALSE(storage()->account().chatId());
    EXPECT_TRUE(world.main.requests().empty());
    handle("veltrix://login?code=VX-43");
    EXPECT_EQ(container.read(loginLinkIntentProvider), LoginLinkIntent{"VX-43"});
}

TEST_F(DeepLinkServiceTest, AModeChangeWaitsForConfirmationAndTheConnectGate) {
    handle("veltrix://mode?to=gaming");
    ASSERT_TRUE(pending());
    EXPECT_TRUE(port->modes.empty());
    EXPECT_EQ(port->gateAsked, 0);

    port->allowConnect = false;
    // The gate is asked at confirmation, not when the link arrives. A refusal also uses up the
    // pending action, so opening the gate later does not revive it and a new link is needed.
    EXPECT_FALSE(syncWait(service->confirmPending(pending()->id)));
    EXPECT_EQ(port->gateAsked, 1);
    EXPECT_TRUE(port->modes.empty());
    EXPECT_FALSE(pending());

    port->allowConnect = true;
    handle("veltrix://mode?to=vorn");
    EXPECT_TRUE(syncWait(service->confirmPending(pending()->id)));
    EXPECT_EQ(port->modes, std::vector<VpnMode>{VpnMode::vorn});

    // Turning off needs no gate; a declined link does nothing.
    handle("veltrix://mode?to=off");
    // Kept before declining, because pending() is empty afterwards and the id could no longer be
    // read.
    const std::uint64_t offId = pending()->id;
    service->declinePending(offId);
    EXPECT_FALSE(syncWait(service->confirmPending(offId)));
    handle("veltrix://mode?to=off");
    EXPECT_TRUE(syncWait(service->confirmPending(pending()->id)));
    // Still 2: the gaming and vorn confirmations asked once each, and the confirmed switch to off
    // added nothing.
    EXPECT_EQ(port->gateAsked, 2);
    EXPECT_EQ(port->modes.back(), VpnMode::off);
}

TEST_F(DeepLinkServiceTest, ANewerLinkReplacesThePendingOne) {
    handle("veltrix://mode?to=gaming");
    const std::uint64_t first = pending()->id;
    handle("veltrix://import?chat=700100201");
    // The id ties a confirmation to the action the user was shown. An outdated id returns false
    // and leaves the newer action waiting, so a late tap cannot approve a different link.
    EXPECT_FALSE(syncWait(service->confirmPending(first)));
    EXPECT_TRUE(pending());
    EXPECT_TRUE(port->modes.empty());
}

TEST_F(DeepLinkServiceTest, AnAccountSwitchByLinkDropsTheOldSession) {
    const auto store = storage();
    syncWait(store->account().storeSignIn("700100200", std::string("old-token")));
    // The client gets the stored token as well, so the switch has both a saved and a live session
    // to drop.
    api->setSession("old-token");

    handle("veltrix://import?chat=700100201&tg=77&tag=%23abc12&mode=gaming");
    ASSERT_TRUE(pending());
    EXPECT_TRUE(pending()->switchesAccount);
    // Until the user confirms, the stored account stays the old one; the link has only been noted.
    EXPECT_EQ(store->account().chatId(), "700100200");

    EXPECT_TRUE(syncWait(service->confirmPending(pending()->id)));
    const auto now = storage();
    EXPECT_EQ(now->account().chatId(), "700100201");
    EXPECT_FALSE(now->account().sessionToken());
    // Signing in marks an account as verified, as the next test shows. An id that came from a link
    // has no sign-in behind it, so the mark must go with the old session.
    EXPECT_FALSE(now->account().verified());
    EXPECT_EQ(now->account().tgId(), 77);
    // "%23abc12" decodes to "#abc12"; the tag is stored without the "#" and in capitals.
    EXPECT_EQ(now->device().playerTag(), "ABC12");
    EXPECT_TRUE(now->device().onboardingDone());
    EXPECT_FALSE(world.bearer->token());
    EXPECT_EQ(port->modes, std::vector<VpnMode>{VpnMode::gamingFirst});
    // The sign-in, the hand-over (id, Telegram id, onboarding, dropped session) and the tag.
    EXPECT_EQ(settings->batches.size(), 3u);
}

TEST_F(DeepLinkServiceTest, TheSameAccountKeepsItsSessionAndAsksNothing) {
    const auto store = storage();
    syncWait(store->account().storeSignIn("700100200", std::string("tok")));
    // The chat id equals the signed-in one and a "fullvpn" link carries no mode, so there is
    // nothing to confirm and the hand-over token is saved straight away.
    handle("veltrix://fullvpn?chat=700100200&tg=55&handoff=h9");
    EXPECT_FALSE(pending()) << "nothing changes the account or the mode";
    EXPECT_EQ(storage()->store().getString("fullvpn_handoff_token"), "h9");
    EXPECT_EQ(storage()->account().sessionToken(), "tok");
    EXPECT_TRUE(storage()->account().verified());
    EXPECT_EQ(port->gateAsked, 0);

    // Same account again, but now with a mode. The mode alone is enough to make the link wait, and
    // switchesAccount stays false so the prompt need not speak of a switch.
    handle("veltrix://import?chat=700100200&mode=gaming");
    ASSERT_TRUE(pending()) << "a mode change still asks";
    EXPECT_FALSE(pending()->switchesAccount);
}

TEST_F(DeepLinkServiceTest, LinksThatNeedNoConfirmationActAtOnce) {
    handle("https://pay.veltrix.test/fullvpn/open?h=pay-token");
    handle("veltrix://fullvpn?handoff=bot-token");
    EXPECT_FALSE(pending());
    // Both links write the same key, so the later token replaces "pay-token".
    EXPECT_EQ(storage()->store().getString("fullvpn_handoff_token"), "bot-token");

    handle("veltrix://gift-vpn/start?token=t&return_url=https://store.game.test/g");
    EXPECT_EQ(container.read(giftVpnIntentProvider), GiftVpnIntent{"https://store.game.test/g"});
    // A store pass without a return address still opens, with an empty address; a gift link
    // without one is ignored by the parser.
    handle("veltrix://store-pass/start?token=t");
    EXPECT_EQ(container.read(storePassIntentProvider), StorePassIntent{std::nullopt});
}

TEST_F(DeepLinkServiceTest, RefusedAndUnknownLinksChangeNothing) {
    // Has to exist before the first link is handled, as the checks at the end look for lines
    // written along the way.
    LogCapture log;
    handle("veltrix://import?chat=123456789012345678901");
    EXPECT_EQ(container.read(linkNoticeProvider), "Код не подошёл.");
    // Decodes to an escape character, "[31mred", a newline and "line". The log line expected below
    // shows "?" for the escape and the newline, so a link cannot break up or colour the log.
    handle("veltrix://mode?to=%1B%5B31mred%0Aline");
    handle("veltrix://qa-fault?set=crash");
    handle("veltrix://qa-fault?clearsmartcache=1");
    EXPECT_FALSE(pending());
    EXPECT_FALSE(storage()->account().chatId());
    EXPECT_TRUE(
        log.contains("[mode_identity.v1] deep link named an unknown mode \"?[31mred?line\" - ignored. "
                     "Known modes: off, auto, gaming, vorn"));
    EXPECT_TRUE(
        log.contains("[qa_fault.v1] refused \"crash\" - either not the QA package or not a fault this build knows"));
    EXPECT_TRUE(log.contains("[config_cache.v1] clear refused - not the QA package"));
}

TEST_F(DeepLinkServiceTest, HandlesTheStartLinkThenLaterOnes) {
    links->start = "veltrix://login?code=START";
    syncWait(service->init());
    EXPECT_EQ(container.read(loginLinkIntentProvider), LoginLinkIntent{"START"});
    // A fatal check, because calling an empty std::function on the next line would throw.
    ASSERT_TRUE(links->onLink);
    links->onLink("veltrix://login?code=LATER");
    // The listener returns nothing to wait on, so the test pumps until the intent changes.
    EXPECT_TRUE(test::pumpUntil([&] { return container.read(loginLinkIntentProvider) == LoginLinkIntent{"LATER"}; }));
    service->dispose();
    EXPECT_FALSE(links->onLink);
}

// The link service as the product makes it (its provider over the platform's link delivery)
// hands every test-switch link to the QA switches; their refusals are the lines written.
TEST_F(DeepLinkServiceTest, QaFaultLinksReachTheQaSwitchesWhichRefuse) {
    // The override must come before deepLinkProvider is read, because reading it builds the
    // service over this source.
    container.overrideWith(deepLinkSourceProvider,
                           [this](const ProviderRef&) -> std::shared_ptr<DeepLinkSource> { return links; });
    const std::shared_ptr<DeepLinkService> product = container.read(deepLinkProvider);
    // Nobody calls init() here: the service from the provider starts by itself, and a filled
    // listener shows that it is ready for links.
    ASSERT_TRUE(test::pumpUntil([&] { return static_cast<bool>(links->onLink); }));
    // Gives the refused cache clear something to lose; the check after the loop finds it still
    // there.
    syncWait(storage()->store().setString("cached_sub", "{}"));
    struct Case {
        const char* link;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"veltrix://qa-fault?ingress=direct", "[config_ingress.v1] road refused - not the QA package"},
        {"veltrix://qa-fault?mtu=1400", "[fullvpn_mtu.v1] refused - not the QA package"},
        {"veltrix://qa-fault?mux=0", "[fullvpn_mux.v1] refused - not the QA package"},
        {"veltrix://qa-fault?muxconns=x", "[fullvpn_mux.v2] refused - not the QA package"},
        {"veltrix://qa-fault?muxproto=smux", "[fullvpn_mux.v3] refused - not the QA package"},
        {"veltrix://qa-fault?dnsserver=0", "[fullvpn_dns_split.v1] refused - not the QA package"},
        {"veltrix://qa-fault?hy2relay=relay.test:4000", "[qa_fault.v3] smartHy2Relay refused - not the QA package"},
        {"veltrix://qa-fault?doors=d.test:1&alt=d.test:2", "[qa_node_override.v1] refused - not the QA package"},
        {"veltrix://qa-fault?uuid=u1&sni=s.test&ca=x", "[qa_node_override.v1] identity refused - not the QA package"},
        {"veltrix://qa-fault?set=primaryDrop",
         "[qa_fault.v1] refused \"primaryDrop\" - either not the QA package or not a fault this build knows"},
        {"veltrix://qa-fault?clearsmartcache=1", "[config_cache.v1] clear refused - not the QA package"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row, so a line left by an earlier link cannot satisfy this one.
        LogCapture log;
        links->onLink(c.link);
        EXPECT_TRUE(test::pumpUntil([&] { return log.contains(c.line); })) << c.link;
        for (const std::string& line : log.lines()) {
            // Both parts must match. The expected "primaryDrop" line passes, since it reads " -
            // either not the QA package" and so does not contain " - not the QA package".
            const bool ownRefusal = line.find("[qa_fault.v1] refused ") != std::string::npos &&
                                    line.find(" - not the QA package") != std::string::npos;
            EXPECT_FALSE(ownRefusal) << "the link service writes no refusal of its own: " << line;
        }
    }
    EXPECT_EQ(storage()->store().getString("cached_sub"), "{}") << "the refused clear keeps the cache";
    product->dispose();
}

}  // namespace
}  // namespace vx
