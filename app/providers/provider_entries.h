/*
 * Gives each kind of provider its own way to build, hold and publish a value on top of Entry. A
 * build runs the factory and marks a change, which listeners hear of once `_afterBuild()` flushes
 * it. Plain and state entries store the value itself, the asynchronous entry goes from loading to
 * settled when its coroutine ends, and the controller entry reads its value from the controller it
 * owns. EntryFor maps a kind to its entry class at compile time.
 */
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/foundation/async/race_state.h"
#include "app/providers/provider_entry.h"

namespace vx::detail {

// A family member's key is already captured in this function, so entries treat single providers
// and family members alike.
template <typename Kind>
using BoundFactory = std::function<typename Kind::Made(const ProviderRef&)>;

// An empty `old` never matches, so the first store counts as a change; without operator== every
// store does.
template <typename T>
bool sameValue(const std::optional<T>& old, const T& next) {
    if constexpr (std::equality_comparable<T>) {
        return old && *old == next;
    } else {
        return false;
    }
}

// Provider<T>: the factory's value; listeners hear a rebuild only when the value differs.
template <typename Kind>
class ValueEntry : public Entry<typename Kind::Value> {
public:
    using T = typename Kind::Value;

    ValueEntry(ProviderContainer& container, ProviderLifetime lifetime,
               std::shared_ptr<const BoundFactory<Kind>> factory)
        : Entry<T>(container, lifetime), _factory(std::move(factory)) {}

protected:
    void _build(const ProviderRef& ref) override { _store((*_factory)(ref)); }
    T _currentValue() const override { return *_value; }

    void _store(T next) {
        if (sameValue(_value, next)) {
            return;
        }
        _value = std::move(next);
        this->_markChanged();
    }

private:
    std::shared_ptr<const BoundFactory<Kind>> _factory;
    // Survives invalidation, so a rebuild that yields 5 after 5 marks no change and dependents are
    // not recomputed.
    std::optional<T> _value;
};

// StateProvider<T>: starts from the factory's value; set() changes it.
template <typename Kind>
class StateEntry : public ValueEntry<Kind> {
public:
    using ValueEntry<Kind>::ValueEntry;

    void set(typename Kind::Value next) {
        // Building first keeps a later first read from replacing `next` with the factory's value.
        // If the factory throws, `next` is not stored.
        this->ensureBuilt();
        this->_store(std::move(next));
        this->_flushChanges();
        this->noteRead();
    }
};

// AsyncProvider<T>: each computation runs the factory's coroutine; only the current computation's
// result is kept. Waiters (future()) get the next result, whichever computation gives it.
template <typename T>
class AsyncEntry : public Entry<AsyncValue<T>> {
public:
    using Factory = BoundFactory<AsyncKind<T>>;

    AsyncEntry(ProviderContainer& container, ProviderLifetime lifetime, std::shared_ptr<const Factory> factory)
        : Entry<AsyncValue<T>>(container, lifetime), _factory(std::move(factory)) {}

    // Settled at once when the current computation has ended.
    std::shared_ptr<RaceState<T>> waitForResult() {
        this->ensureBuilt();
        auto race = std::make_shared<RaceState<T>>();
        if (_state.isLoading()) {
            _waiters.push_back(race);
        } else {
            race->offer(0, Outcome<T>(_result));
        }
        return race;
    }

protected:
    void _build(const ProviderRef& ref) override {
        // The loading state must be in place before `_run()`: a QCoro task starts at once, so a
        // factory that never suspends settles inside that call and overwrites it.
        _state = AsyncValue<T>::loading(_state.latest());
        _restartUnpublished = true;
        this->_markChanged();
        _run(ref, _factory, std::static_pointer_cast<AsyncEntry>(this->shared_from_this()), this->_current());
    }

    AsyncValue<T> _currentValue() const override { return _state; }

    void _afterBuild() override {
        // A computation that ended without suspending still restarted: those who wait for its
        // future must see the restart, as they would for one that suspends.
        if (std::exchange(_restartUnpublished, false) && !_state.isLoading()) {
            // For a factory that returns 5 without suspending, listeners hear loading here, then
            // the data from the flush below, and waiters get 5 last.
            this->_notifyPassing(AsyncValue<T>::loading(_state.latest()));
        }
        Entry<AsyncValue<T>>::_afterBuild();
        if (_wakePending) {
            _wakeWaiters();
        }
    }

    void _shutdown() override {
        // Waiters still pending when the entry goes receive this error instead of waiting forever.
        _result.setError(std::make_exception_ptr(ProviderDisposedError()));
        _wakeWaiters();
    }

private:
    // Detached: the frame keeps `ref` (and so the computation and the factory's captures) alive
    // until the factory's coroutine ends, whether or not the computation is still current.
    static QCoro::Task<> _run(ProviderRef ref, std::shared_ptr<const Factory> factory, std::weak_ptr<AsyncEntry> entry,
                              const Computation* computation) {
        Outcome<T> outcome;
        try {
            outcome.setValue(co_await (*factory)(ref));
        } catch (...) {
            outcome.setError(std::current_exception());
        }
        if (const auto self = entry.lock()) {
            self->_settle(computation, std::move(outcome));
        }
    }

    void _settle(const Computation* computation, Outcome<T>&& outcome) {
        // Comparing addresses is enough because the `ref` in the coroutine frame keeps its
        // computation alive, so a newer one cannot reuse the address.
        if (computation != this->_current() || computation == nullptr || computation->disposed) {
            return;  // superseded: dropped
        }
        _state = outcome.failed() ? AsyncValue<T>::failure(outcome.error(), _state.latest())
                                  : AsyncValue<T>::data(Outcome<T>(outcome).take());
        _result = std::move(outcome);
        this->_markChanged();
        _wakePending = true;
        // Inside a build, `_afterBuild()` does both steps later, in the same order: listeners
        // first, then waiters.
        if (!this->building()) {
            this->_flushChanges();
            _wakeWaiters();
        }
    }

    void _wakeWaiters() {
        _wakePending = false;
        // Emptied before the offers, so a waiter added meanwhile joins the next round.
        auto waiters = std::exchange(_waiters, {});
        for (const auto& waiter : waiters) {
            waiter->offer(0, Outcome<T>(_result));
        }
    }

    std::shared_ptr<const Factory> _factory;
    AsyncValue<T> _state = AsyncValue<T>::loading();
    Outcome<T> _result;
    std::vector<std::shared_ptr<RaceState<T>>> _waiters;
    bool _wakePending = false;
    bool _restartUnpublished = false;
};

// ControllerProvider<C>: owns the controller the factory made; forwards its state changes; disposes
// it when the computation is thrown away.
template <typename C>
class ControllerEntry : public Entry<typename C::State> {
public:
    using Factory = BoundFactory<ControllerKind<C>>;

    ControllerEntry(ProviderContainer& container, ProviderLifetime lifetime, std::shared_ptr<const Factory> factory)
        : Entry<typename C::State>(container, lifetime), _factory(std::move(factory)) {}

    C& controller() {
        this->ensureBuilt();
        // The reference is valid only while this computation lasts. For an unwatched auto-dispose
        // entry, noteRead() queues a check that can dispose the controller at the next event loop
        // turn.
        C& current = *_controller;
        this->noteRead();
        return current;
    }

protected:
    void _build(const ProviderRef& ref) override {
        std::shared_ptr<C> made = (*_factory)(ref);
        if (!made) {
            throw std::logic_error("a controller provider's factory returned no controller");
        }
        _controller = std::move(made);
        // The callback holds the entry weakly, because the entry owns the controller and a shared
        // pointer would close an ownership cycle.
        _stateChanges =
            _controller->listen([weak = std::weak_ptr<ControllerEntry>(std::static_pointer_cast<ControllerEntry>(
                                     this->shared_from_this()))](const typename C::State&) {
                if (const auto self = weak.lock()) {
                    self->_markChanged();
                    self->_flushChanges();
                }
            });
        this->_markChanged();
    }

    typename C::State _currentValue() const override { return _controller->state(); }

    void _release() override {
        // Cancelled first: `_controller` is already empty while dispose() runs, so a state change
        // forwarded then would make `_currentValue()` dereference null.
        _stateChanges.cancel();
        if (auto controller = std::exchange(_controller, {})) {
            controller->dispose();
        }
    }

private:
    std::shared_ptr<const Factory> _factory;
    std::shared_ptr<C> _controller;
    Subscription _stateChanges;
};

// Left undefined for other kinds, so using EntryFor with one fails to compile.
template <typename Kind>
struct EntryForKind;
template <typename T>
struct EntryForKind<ValueKind<T>> {
    using type = ValueEntry<ValueKind<T>>;
};
template <typename T>
struct EntryForKind<StateKind<T>> {
    using type = StateEntry<StateKind<T>>;
};
template <typename T>
struct EntryForKind<AsyncKind<T>> {
    using type = AsyncEntry<T>;
};
template <typename C>
struct EntryForKind<ControllerKind<C>> {
    using type = ControllerEntry<C>;
};
template <typename Kind>
using EntryFor = typename EntryForKind<Kind>::type;

}  // namespace vx::detail
