#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "app/foundation/async/listener_list.h"
#include "app/foundation/async/subscription.h"
#include "app/providers/provider.h"
#include "app/providers/provider_ref.h"

namespace vx::detail {

// The state of one provider (or one key of a family) inside a container.
class EntryBase : public std::enable_shared_from_this<EntryBase> {
public:
    EntryBase(ProviderContainer& container, ProviderLifetime lifetime);
    virtual ~EntryBase();
    EntryBase(const EntryBase&) = delete;
    EntryBase& operator=(const EntryBase&) = delete;

    // Runs the factory when there is no current computation or the last one failed; rethrows the
    // failure. A failed computation keeps what it watched, so a change there retries it.
    void ensureBuilt();
    // Throws the computation away; computes again at once when watched, else at the next read.
    void invalidate();
    // The same, only when `computation` is still the current one.
    void invalidateFrom(const Computation* computation);
    // Drops the computation for good (disposal, container shutdown).
    void teardown();
    // After a plain read: an unwatched auto-dispose entry goes at the next turn of the event loop.
    void noteRead();

    virtual std::size_t watcherCount() const = 0;
    bool building() const { return _building; }
    std::uint64_t buildOrder() const { return _buildOrder; }
    void setEraser(std::function<void()> eraser) { _eraser = std::move(eraser); }

protected:
    virtual void _build(const ProviderRef& ref) = 0;
    // Undo what the computation made (a controller's dispose); its onDispose callbacks run after.
    virtual void _release() {}
    // After every build, when notifications may flow again.
    virtual void _afterBuild() {}
    // The entry is gone for good.
    virtual void _shutdown() {}

    void _afterUnwatch();
    Computation* _current() const { return _computation.get(); }
    ProviderContainer& _container;

private:
    void _scheduleDisposeCheck();
    void _dropIfUnwatched();

    ProviderLifetime _lifetime;
    std::shared_ptr<Computation> _computation;
    bool _building = false;
    bool _failed = false;
    bool _disposeCheckPending = false;
    std::uint64_t _buildOrder = 0;
    std::function<void()> _eraser;
};

// Typed listeners and the "changed since the last notification" flag. Notifications wait until a
// build has finished, so listeners never see a half-built provider.
template <typename V>
class Entry : public EntryBase {
public:
    using EntryBase::EntryBase;

    V value() {
        ensureBuilt();
        V current = _currentValue();
        noteRead();
        return current;
    }

    [[nodiscard]] Subscription listen(std::function<void(const V&)> onChange) {
        ensureBuilt();
        return addListener(std::move(onChange));
    }

    // Listens without building: a dependency is recorded even when its first build fails.
    [[nodiscard]] Subscription addListener(std::function<void(const V&)> onChange) {
        auto inner = std::make_shared<Subscription>(_listeners.add(std::move(onChange)));
        return Subscription([inner, weak = weak_from_this()] {
            inner->cancel();
            if (auto entry = weak.lock()) {
                static_cast<Entry&>(*entry)._afterUnwatch();
            }
        });
    }

    std::size_t watcherCount() const override { return _listeners.size(); }

protected:
    virtual V _currentValue() const = 0;

    void _markChanged() { _changed = true; }

    void _flushChanges() {
        if (building() || !_changed) {
            return;
        }
        _changed = false;
        if (_listeners.empty()) {
            return;
        }
        const V published = _currentValue();
        _listeners.notify(published);
    }

    void _afterBuild() override { _flushChanges(); }

    // Tells the listeners of a value that was never current (a restart settled inside its build).
    void _notifyPassing(const V& value) {
        if (!_listeners.empty()) _listeners.notify(value);
    }

private:
    ListenerList<V> _listeners;
    bool _changed = false;
};

// Calls a dependent computation's invalidation when a watched provider changes. `onlyRestarts`
// reacts only to a new asynchronous computation (the value turning to loading).
template <typename V>
class InvalidateOnChange {
public:
    InvalidateOnChange(const std::shared_ptr<Computation>& dependent, bool onlyRestarts)
        : _dependent(dependent), _onlyRestarts(onlyRestarts) {}

    void operator()(const V& value) const {
        if constexpr (requires { value.isLoading(); }) {
            if (_onlyRestarts && !value.isLoading()) {
                return;
            }
        }
        const auto dependent = _dependent.lock();
        if (!dependent || dependent->disposed) {
            return;
        }
        if (const auto owner = dependent->entry.lock()) {
            owner->invalidateFrom(dependent.get());
        }
    }

private:
    std::weak_ptr<Computation> _dependent;
    bool _onlyRestarts;
};

}  // namespace vx::detail
