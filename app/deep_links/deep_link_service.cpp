/*
 * Receives links, has parseDeepLink classify them and carries out the result. The start link and
 * every later one pass through handleUri, which contains failures, and _handle, which dispatches.
 * Intents are placed in providers and tokens in user storage, while a change of account or mode is
 * parked in pendingLinkActionProvider until confirmPending or declinePending names its id.
 * Handling is made of coroutines that can outlive their caller, so they hold a shared pointer to
 * the service, or a weak one they check again after a wait.
 */
#include "app/deep_links/deep_link_service.h"

#include "app/account/login_result.h"
#include "app/backend/backend_providers.h"
#include "app/dormant/qa_faults.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/async/spawn.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/settings/storage_providers.h"

namespace vx {
namespace {

void logUnknownMode(const std::string& word) {
    logLine(log_tags::kModeIdentityV1, "deep link named an unknown mode \"" + sanitizedLogWord(word) +
                                           "\" - ignored. Known modes: off, auto, gaming, vorn");
}

// The whole text must be a number: "4x" uses one of two characters and gives none. stoi reports
// both bad and out-of-range text by throwing, which the catch turns into none as well.
std::optional<int> parsedInt(const std::string& text) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size()) return value;
    } catch (const std::exception&) {
        // Not a number: the caller's default.
    }
    return std::nullopt;
}

// None stands for a setting switched off. With emptyIsOff false an empty value is passed on as it
// is, so only "0" switches off.
std::optional<std::string> unlessOff(const std::string& value, bool emptyIsOff) {
    if (value == "0" || (emptyIsOff && value.empty())) return std::nullopt;
    return value;
}

// The test switches decide, and log, whether they take a setting; this build is not the QA
// package, so they refuse.
QCoro::Task<> applyQaFault(QaFaultLink link, ProviderContainer* container) {
    // The link is taken by value, so this reference points into the coroutine's own frame and
    // stays valid across the awaits below.
    const std::string& value = link.value;
    if (link.name == "ingress") {
        co_await QaFaults::setConfigRoad(value);
    } else if (link.name == "clearsmartcache") {
        // This branch clears user storage itself instead of leaving the work to QaFaults, so it
        // has to ask for permission first.
        if (!co_await QaFaults::allowed()) {
            logLine(log_tags::kConfigCacheV1, "clear refused - not the QA package");
            co_return;
        }
        const std::shared_ptr<UserStorage> store = co_await container->future(userStorageProvider);
        co_await store->subscription().clear();
        // The store is read back after clearing, so the line reports what is really there now and
        // not just that clearing was asked for.
        logLine(log_tags::kConfigCacheV1, std::string("QA cleared the stored Smart config (present now: ") +
                                              (store->subscription().read() ? "true" : "false") + ")");
    } else if (link.name == "capath") {
        co_await QaFaults::setStandCaPath(value);
    } else if (link.name == "uuid") {
        co_await QaFaults::setStandIdentity(value, link.sni, link.ca);
    } else if (link.name == "doors") {
        co_await QaFaults::setStandDoors(value, link.alt);
    } else if (link.name == "mux") {
        // Any value except "0" switches multiplexing on, an empty one included.
        co_await QaFaults::setMultiplex(value != "0");
    } else if (link.name == "dnsserver") {
        co_await QaFaults::setTunnelledResolver(unlessOff(value, true));
    } else if (link.name == "hy2relay") {
        co_await QaFaults::setSmartHy2Relay(value);
    } else if (link.name == "muxproto") {
        co_await QaFaults::setMuxProtocol(unlessOff(value, false));
    } else if (link.name == "muxconns") {
        // Text that is not a number falls back to one connection.
        co_await QaFaults::setMuxConnections(parsedInt(value).value_or(1));
    } else if (link.name == "mtu") {
        // Both "0" and unreadable text hand over none instead of a number.
        co_await QaFaults::setTunMtu(value == "0" ? std::nullopt : parsedInt(value));
    } else if (link.name == "clear") {
        QaFaults::clear();
    } else if (link.name == "set" && !value.empty()) {
        if (!co_await QaFaults::arm(value)) {
            logLine(log_tags::kQaFaultV1, "refused \"" + sanitizedLogWord(value) +
                                              "\" - either not the QA package or not a fault this build knows");
        }
    }
}

}  // namespace

// The container is kept as a plain pointer and used after awaits, so it must outlive the service
// and its running tasks.
DeepLinkService::DeepLinkService(ProviderContainer& container, std::shared_ptr<DeepLinkSource> source,
                                 DeepLinkHosts hosts)
    : _container(&container), _source(std::move(source)), _hosts(std::move(hosts)) {}

DeepLinkService::~DeepLinkService() = default;

QCoro::Task<> DeepLinkService::init() {
    if (!_source) co_return;
    const std::weak_ptr<DeepLinkService> weak = weak_from_this();
    const std::shared_ptr<DeepLinkSource> source = _source;
    // settle turns a failure into a value, so an unreadable start link is logged and listening
    // still begins below.
    Outcome<std::optional<std::string>> start = co_await settle(source->initialLink());
    const auto self = weak.lock();
    if (!self) co_return;
    if (start.failed()) {
        logLine(log_tags::kDeepLinkV1, "the start link could not be read: " + describeException(start.error()));
    } else if (std::optional<std::string> link = start.take()) {
        co_await self->handleUri(std::move(*link));
        if (weak.expired()) co_return;
    }
    // Listening starts only after the start link has been handled. The callback holds a weak
    // pointer because the service owns this subscription; a shared one would make the service keep
    // itself alive.
    self->_links = source->listen([weak](std::string link) {
        if (const auto service = weak.lock()) spawn(service->handleUri(std::move(link)), "handling a link");
    });
}

QCoro::Task<> DeepLinkService::handleUri(std::string address) {
    const std::weak_ptr<DeepLinkService> weak = weak_from_this();
    // Exceptions from any branch of _handle end here, so one bad link does not affect the next.
    Outcome<void> handled = co_await settle(_handle(parseDeepLink(address, _hosts)));
    if (handled.failed() && !weak.expired()) {
        logLine(log_tags::kDeepLinkV1, "a link's handling failed: " + describeException(handled.error()));
    }
}

// Each proposal gets a fresh id and overwrites the one before. If link 1 is on screen and link 2
// arrives, a late confirmPending(1) no longer matches and answers false.
void DeepLinkService::_propose(std::variant<AccountLink, ModeLink> action) {
    PendingLinkAction pending{_nextPendingId++, std::move(action), false};
    if (const auto* account = std::get_if<AccountLink>(&pending.action); account && account->chatId) {
        const AsyncValue<std::shared_ptr<UserStorage>> storage = _container->read(userStorageProvider);
        const std::shared_ptr<UserStorage>* store = storage.valueOrNull();
        // This read does not wait for the storage. While it is not available the link counts as
        // switching accounts, so the user is told of a possible switch rather than of none.
        pending.switchesAccount = !store || (*store)->account().chatId() != account->chatId;
    }
    _container->set(pendingLinkActionProvider, std::move(pending));
}

QCoro::Task<> DeepLinkService::_handle(DeepLinkAction action) {
    // Keeps the service alive until this link is done, even if its provider lets go of it during
    // an await. It needs a service owned by a shared_ptr.
    const std::shared_ptr<DeepLinkService> self = shared_from_this();
    ProviderContainer* container = _container;
    if (auto* login = std::get_if<LoginLinkIntent>(&action)) {
        container->set(loginLinkIntentProvider, std::move(*login));
    } else if (auto* gift = std::get_if<GiftVpnIntent>(&action)) {
        container->set(giftVpnIntentProvider, std::move(*gift));
    } else if (auto* pass = std::get_if<StorePassIntent>(&action)) {
        container->set(storePassIntentProvider, std::move(*pass));
    } else if (auto* handoff = std::get_if<HandoffLink>(&action)) {
        const std::shared_ptr<UserStorage> store = co_await container->future(userStorageProvider);
        co_await store->account().setHandoffToken(std::move(handoff->token));
    } else if (auto* account = std::get_if<AccountLink>(&action)) {
        if (account->unknownModeWord) logUnknownMode(*account->unknownModeWord);
        // Only another account or a mode change waits for the user; the rest (the same account,
        // a messenger id, a token) is kept at once.
        const std::shared_ptr<UserStorage> store = co_await container->future(userStorageProvider);
        const bool otherAccount = account->chatId && store->account().chatId() != account->chatId;
        // An import link has a mode unless its word was unknown, so it normally waits for the
        // user. With an unknown word and the same account it is applied at once, without
        // connecting.
        if (otherAccount || account->mode) {
            _propose(std::move(*account));
        } else {
            co_await _applyAccount(std::move(*account));
        }
    } else if (auto* mode = std::get_if<ModeLink>(&action)) {
        _propose(*mode);
    } else if (auto* unknown = std::get_if<UnknownModeLink>(&action)) {
        logUnknownMode(unknown->word);
    } else if (auto* qa = std::get_if<QaFaultLink>(&action)) {
        co_await applyQaFault(std::move(*qa), container);
    } else if (std::holds_alternative<RefusedAccountLink>(action)) {
        // Reuses the sign-in screen's text for an invalid code, so both places explain a refused
        // id in the same words.
        container->set(linkNoticeProvider, loginErrorMessage(LoginResult::failed(LoginErrorKind::invalid)));
    }
}

// Stores the account data of a link that needs no confirmation or has been confirmed. With a chat
// id, the id, tg and token go in together as one hand-over; without one, only the parts that are
// present are written and the account stays as it is.
QCoro::Task<> DeepLinkService::_applyAccount(AccountLink link) {
    ProviderContainer* container = _container;
    const std::shared_ptr<UserStorage> store = co_await container->future(userStorageProvider);
    if (link.chatId) {
        // Compared before the hand-over is stored, while the previous id can still be read.
        const bool switches = store->account().chatId() != link.chatId;
        co_await store->account().storeHandOver(*link.chatId, link.tgId, link.handoffToken);
        if (switches) {
            // The old account's session must not reach the new one's requests.
            container->read(apiClientProvider)->setSession(std::nullopt);
            container->invalidate(userStorageProvider);
        }
    } else {
        if (link.tgId) co_await store->account().setTgId(*link.tgId);
        if (link.handoffToken) co_await store->account().setHandoffToken(*link.handoffToken);
    }
    // Runs in both cases. After a switch it still writes through the storage fetched at the start,
    // which the local pointer keeps alive although its provider was invalidated.
    if (link.playerTag) co_await store->device().setPlayerTag(*link.playerTag);
}

QCoro::Task<bool> DeepLinkService::_applyMode(VpnMode mode) {
    const std::shared_ptr<LinkModePort> port = _container->read(linkModePortProvider);
    if (!port) {
        logLine(log_tags::kDeepLinkV1, "mode change refused: nothing can change the mode");
        co_return false;
    }
    // Switching off skips the gate, so a link can disconnect even when a connect would not be
    // allowed.
    if (mode != VpnMode::off && !co_await port->mayConnect()) co_return false;
    co_await port->setMode(mode);
    co_return true;
}

QCoro::Task<bool> DeepLinkService::confirmPending(std::uint64_t id) {
    const std::optional<PendingLinkAction> pending = _container->read(pendingLinkActionProvider);
    if (!pending || pending->id != id) co_return false;
    // Cleared before the first await, so a second confirmation of the same id finds nothing and
    // the action is not applied twice. It is not put back if applying it fails.
    _container->set(pendingLinkActionProvider, std::nullopt);
    const std::weak_ptr<DeepLinkService> weak = weak_from_this();
    if (const auto* mode = std::get_if<ModeLink>(&pending->action)) co_return co_await _applyMode(mode->mode);
    const AccountLink link = std::get<AccountLink>(pending->action);
    // The account goes first, so the connect gate and the mode change below run after the new
    // account is stored. If the gate then says no, the answer is false but the account data stays.
    co_await _applyAccount(link);
    const auto self = weak.lock();
    // The service may have gone during the await, which answers false; an account link without a
    // mode is complete here and answers true.
    if (!self || !link.mode) co_return static_cast<bool>(self);
    co_return co_await self->_applyMode(*link.mode);
}

void DeepLinkService::declinePending(std::uint64_t id) {
    const std::optional<PendingLinkAction> pending = _container->read(pendingLinkActionProvider);
    // A decline with an outdated id does nothing, so it cannot remove a newer link the user has
    // not seen yet.
    if (pending && pending->id == id) _container->set(pendingLinkActionProvider, std::nullopt);
}

// Ends the delivery of later links; handling that is already running is not stopped by this.
void DeepLinkService::dispose() { _links.cancel(); }

const Provider<std::shared_ptr<DeepLinkSource>> deepLinkSourceProvider{
    [](const ProviderRef&) -> std::shared_ptr<DeepLinkSource> { return nullptr; }};

const Provider<std::shared_ptr<LinkModePort>> linkModePortProvider{
    [](const ProviderRef&) -> std::shared_ptr<LinkModePort> { return nullptr; }};

const StateProvider<std::optional<std::string>> linkNoticeProvider{
    [](const ProviderRef&) -> std::optional<std::string> { return std::nullopt; }};

const StateProvider<std::optional<PendingLinkAction>> pendingLinkActionProvider{
    [](const ProviderRef&) -> std::optional<PendingLinkAction> { return std::nullopt; }};

const Provider<std::shared_ptr<DeepLinkService>> deepLinkProvider{[](const ProviderRef& ref) {
    auto service =
        std::make_shared<DeepLinkService>(ref.container(), ref.read(deepLinkSourceProvider), DeepLinkHosts::defaults());
    // Not awaited: the reader gets the service at once, possibly before the start link has been
    // handled.
    spawn(service->init(), "starting the link service");
    ref.onDispose([weak = std::weak_ptr<DeepLinkService>(service)] {
        if (const auto s = weak.lock()) s->dispose();
    });
    return service;
}};

}  // namespace vx
