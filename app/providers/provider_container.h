#pragma once

// The provider container: process-wide services, state and controllers, created at their first
// read and reached by screens and by each other. UI thread only.
//
// Declaring (in a header, next to what it provides; the declaration's address is its identity):
//
//   inline const vx::Provider<std::shared_ptr<ApiClient>> apiClientProvider{
//       [](const vx::ProviderRef& ref) { return std::make_shared<ApiClient>(ref.read(sessionProvider)); }};
//   inline const vx::StateProvider<UpdateStatus> updateStatusProvider{
//       [](const vx::ProviderRef&) { return UpdateStatus{}; }};
//   inline const vx::AsyncProvider<Devices> myDevicesProvider{
//       [](vx::ProviderRef ref) -> QCoro::Task<Devices> {
//           auto api = ref.watch(profileApiProvider);
//           co_return co_await api->devices();
//       },
//       vx::ProviderLifetime::autoDispose};
//   inline const vx::ControllerProvider<VpnController> vpnProvider{
//       [](const vx::ProviderRef& ref) { return std::make_shared<VpnController>(...); }};
//   inline const vx::AsyncProviderFamily<History, std::string> historyProvider{
//       [](vx::ProviderRef ref, const std::string& accountId) -> QCoro::Task<History> { ... }};
//
// Reading (container is the one ProviderContainer of the process, or a test's own):
//
//   container.read(updateStatusProvider)              // the value (a copy)
//   container.read(vpnProvider)                       // the controller's current state
//   container.controller(vpnProvider).setMode(...)    // the controller itself
//   auto sub = container.listen(vpnProvider, [](const VpnState& s) { ... });  // until `sub` ends
//   container.set(updateStatusProvider, status);
//   co_await container.future(myDevicesProvider);     // the asynchronous result
//   container.read(historyProvider(accountId));       // one key of a family
//
// Inside a factory, ref.watch(p) reads and recomputes this provider when p changes; ref.read(p) only
// reads. A recomputation throws the old one away: its ref.lifetime() is cancelled, its onDispose
// callbacks run, a controller is disposed, and a coroutine's late result is dropped. Values should be
// cheap to copy (hold services by std::shared_ptr). Unwatched auto-dispose providers go at the next
// turn of the event loop, so a screen that swaps one subscription for another keeps the provider.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QObject>

#include "app/providers/provider.h"
#include "app/providers/provider_entries.h"
#include "app/providers/provider_ref.h"

namespace vx {
namespace detail {

class FamilyTableBase {
public:
    virtual ~FamilyTableBase() = default;
    virtual void collect(std::vector<std::shared_ptr<EntryBase>>& into) const = 0;
};

template <typename Key>
class FamilyTable final : public FamilyTableBase {
public:
    std::map<Key, std::shared_ptr<EntryBase>> entries;

    void collect(std::vector<std::shared_ptr<EntryBase>>& into) const override {
        for (const auto& [key, entry] : entries) {
            into.push_back(entry);
        }
    }
};

template <typename T>
QCoro::Task<T> awaitProviderResult(Subscription keepAlive, std::shared_ptr<RaceState<T>> race) {
    RaceAwaiter settled(race);
    co_await settled;
    keepAlive.cancel();
    co_return race->outcome().take();
}

}  // namespace detail

class ProviderContainer {
public:
    ProviderContainer();
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The provider's value; creates it at the first read. Rethrows a factory's failure.
    template <typename P>
    typename P::Value read(const P& provider) {
        return _entry(provider)->value();
    }

    // Calls `onChange` with each new value until the subscription ends; keeps the provider alive.
    template <typename P>
    [[nodiscard]] Subscription listen(const P& provider, std::function<void(const typename P::Value&)> onChange) {
        return _entry(provider)->listen(std::move(onChange));
    }

    // Throws the current computation away; a watched provider is computed again at once, an
    // unwatched one at its next read. Nothing happens to a provider that does not exist.
    template <typename P>
    void invalidate(const P& provider) {
        if (const auto entry = _find(provider)) {
            entry->invalidate();
        }
    }

    // Whether the provider exists in this container (created and not dropped).
    template <typename P>
    bool contains(const P& provider) const {
        return _find(provider) != nullptr;
    }

    template <typename P>
        requires std::same_as<typename P::KindType, StateKind<typename P::Value>>
    void set(const P& provider, typename P::Value value) {
        _entry(provider)->set(std::move(value));
    }

    template <typename P, typename F>
        requires std::same_as<typename P::KindType, StateKind<typename P::Value>>
    void update(const P& provider, F&& change) {
        set(provider, std::forward<F>(change)(read(provider)));
    }

    template <typename P>
    typename P::KindType::Controller& controller(const P& provider) {
        return _entry(provider)->controller();
    }

    // The current computation's result (or, while one loads, the next result); rethrows its error.
    // Keeps the provider alive while waiting.
    template <typename P>
    QCoro::Task<typename P::KindType::Result> future(const P& provider) {
        const auto entry = _entry(provider);
        Subscription keepAlive = entry->listen([](const typename P::Value&) {});
        return detail::awaitProviderResult(std::move(keepAlive), entry->waitForResult());
    }

    // Replaces a provider's factory in this container (tests, fakes). Only before its first read.
    template <typename Kind>
    void overrideWith(const BasicProvider<Kind>& provider, typename BasicProvider<Kind>::Factory factory) {
        if (_entries.count(&provider) != 0) {
            throw std::logic_error("a provider is overridden after its first read");
        }
        _overrides[&provider] = std::make_shared<const typename BasicProvider<Kind>::Factory>(std::move(factory));
    }

    template <typename Kind, typename Key>
    void overrideWith(const BasicProviderFamily<Kind, Key>& family,
                      typename BasicProviderFamily<Kind, Key>::Factory factory) {
        if (_families.count(&family) != 0) {
            throw std::logic_error("a provider family is overridden after its first read");
        }
        _overrides[&family] = std::make_shared<const typename BasicProviderFamily<Kind, Key>::Factory>(std::move(factory));
    }

    // For entries: runs `task` at the next turn of the event loop, unless the container is gone.
    void post(std::function<void()> task);
    std::uint64_t nextBuildOrder() { return ++_buildCounter; }
    bool closing() const { return _closing; }

private:
    friend class ProviderRef;

    template <typename Factory>
    const Factory* _overrideFor(const void* identity) const {
        const auto found = _overrides.find(identity);
        return found == _overrides.end() ? nullptr : static_cast<const Factory*>(found->second.get());
    }

    template <typename Kind>
    std::shared_ptr<detail::EntryFor<Kind>> _entry(const BasicProvider<Kind>& provider) {
        if (_closing) {
            throw ProviderDisposedError();
        }
        std::shared_ptr<detail::EntryBase>& slot = _entries[&provider];
        if (!slot) {
            using Factory = typename BasicProvider<Kind>::Factory;
            const Factory* replacement = _overrideFor<Factory>(&provider);
            auto factory = std::make_shared<const detail::BoundFactory<Kind>>(replacement ? *replacement : provider.factory());
            slot = std::make_shared<detail::EntryFor<Kind>>(*this, provider.lifetime(), std::move(factory));
            slot->setEraser([this, identity = static_cast<const void*>(&provider)] { _entries.erase(identity); });
        }
        return std::static_pointer_cast<detail::EntryFor<Kind>>(slot);
    }

    template <typename Kind, typename Key>
    std::shared_ptr<detail::EntryFor<Kind>> _entry(const FamilyMember<Kind, Key>& member) {
        if (_closing) {
            throw ProviderDisposedError();
        }
        const auto table = _familyTable<Key>(&member.family());
        std::shared_ptr<detail::EntryBase>& slot = table->entries[member.key()];
        if (!slot) {
            using FamilyFactory = typename BasicProviderFamily<Kind, Key>::Factory;
            const FamilyFactory* replacement = _overrideFor<FamilyFactory>(&member.family());
            auto factory = std::make_shared<const detail::BoundFactory<Kind>>(
                [familyFactory = replacement ? *replacement : member.family().factory(),
                 key = member.key()](const ProviderRef& ref) { return familyFactory(ref, key); });
            slot = std::make_shared<detail::EntryFor<Kind>>(*this, member.family().lifetime(), std::move(factory));
            slot->setEraser([weakTable = std::weak_ptr<detail::FamilyTable<Key>>(table), key = member.key()] {
                if (const auto owner = weakTable.lock()) {
                    owner->entries.erase(key);
                }
            });
        }
        return std::static_pointer_cast<detail::EntryFor<Kind>>(slot);
    }

    template <typename Kind>
    std::shared_ptr<detail::EntryFor<Kind>> _find(const BasicProvider<Kind>& provider) const {
        const auto found = _entries.find(&provider);
        return found == _entries.end() ? nullptr : std::static_pointer_cast<detail::EntryFor<Kind>>(found->second);
    }

    template <typename Kind, typename Key>
    std::shared_ptr<detail::EntryFor<Kind>> _find(const FamilyMember<Kind, Key>& member) const {
        const auto family = _families.find(&member.family());
        if (family == _families.end()) {
            return nullptr;
        }
        const auto& table = static_cast<const detail::FamilyTable<Key>&>(*family->second);
        const auto found = table.entries.find(member.key());
        return found == table.entries.end() ? nullptr
                                            : std::static_pointer_cast<detail::EntryFor<Kind>>(found->second);
    }

    template <typename Key>
    std::shared_ptr<detail::FamilyTable<Key>> _familyTable(const void* family) {
        const auto found = _families.find(family);
        if (found != _families.end()) {
            return std::static_pointer_cast<detail::FamilyTable<Key>>(found->second);
        }
        auto table = std::make_shared<detail::FamilyTable<Key>>();
        _families.emplace(family, table);
        return table;
    }

    std::map<const void*, std::shared_ptr<detail::EntryBase>> _entries;
    std::map<const void*, std::shared_ptr<detail::FamilyTableBase>> _families;
    std::map<const void*, std::shared_ptr<const void>> _overrides;
    std::unique_ptr<QObject> _postTarget;
    std::uint64_t _buildCounter = 0;
    bool _closing = false;
};

template <typename P>
typename P::Value ProviderRef::watch(const P& provider) const {
    detail::Computation& computation = _live();
    const auto entry = computation.container->_entry(provider);
    // Read first, so the dependency's own first build is not taken for a change; listen even when
    // that build fails, so its recovery recomputes this provider.
    std::optional<typename P::Value> value;
    std::exception_ptr failure;
    try {
        value.emplace(entry->value());
    } catch (...) {
        failure = std::current_exception();
    }
    computation.dependencies.push_back(
        entry->addListener(detail::InvalidateOnChange<typename P::Value>(_computation, false)));
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*value);
}

template <typename P>
typename P::Value ProviderRef::read(const P& provider) const {
    return _live().container->read(provider);
}

template <typename P>
QCoro::Task<typename P::KindType::Result> ProviderRef::watchFuture(const P& provider) const {
    detail::Computation& computation = _live();
    auto result = computation.container->future(provider);
    computation.dependencies.push_back(computation.container->_entry(provider)->addListener(
        detail::InvalidateOnChange<typename P::Value>(_computation, true)));
    return result;
}

}  // namespace vx
