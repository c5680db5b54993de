/*
 * Drives a provider's computation from first build to disposal. A read reaches ensureBuilt(),
 * which runs the factory with a ProviderRef tied to a fresh Computation; what it watches is
 * recorded there and leads back to invalidateFrom() on a change. A failed computation stays
 * installed, so its dependencies can still trigger a retry. Unwatched auto-dispose entries are
 * dropped by a queued check, and the container's destructor tears down the rest, newest build
 * first.
 */
#include "app/providers/provider_container.h"

#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"

namespace vx {
namespace {

// Must run inside a catch handler, since it describes the exception being handled.
void logProviderFailure(std::string_view what) {
    std::string message(what);
    message.append(": ").append(describeException(std::current_exception()));
    logLine(log_tags::kProviderErrorV1, message);
}

}  // namespace

namespace detail {

void Computation::dispose() {
    if (disposed) {
        return;
    }
    // Set before the callbacks run, so one that uses its ProviderRef gets ProviderDisposedError
    // and a nested dispose() returns at once.
    disposed = true;
    lifetime.cancel();
    auto callbacks = std::move(onDispose);
    // Reverse order of registration: with A then B registered, B runs first, and a throw from B
    // does not stop A.
    for (auto it = callbacks.rbegin(); it != callbacks.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
            logProviderFailure("an onDispose callback failed");
        }
    }
    auto watched = std::move(dependencies);
    watched.clear();
}

EntryBase::EntryBase(ProviderContainer& container, ProviderLifetime lifetime)
    : _container(container), _lifetime(lifetime) {}

EntryBase::~EntryBase() = default;

void EntryBase::ensureBuilt() {
    if (_building) {
        throw std::logic_error("a provider depends on itself");
    }
    if (_computation && !_failed) {
        return;
    }
    if (const auto failed = std::exchange(_computation, {})) {
        failed->dispose();
    }
    _failed = false;
    auto computation = std::make_shared<Computation>();
    computation->container = &_container;
    computation->entry = weak_from_this();
    // Installed before the factory runs because AsyncEntry::_build() passes _current() to its
    // coroutine.
    _computation = computation;
    _building = true;
    try {
        const ProviderRef ref(computation);
        _build(ref);
    } catch (...) {
        _building = false;
        _failed = true;
        _release();
        // value() skips its own noteRead() when this throws, so the disposal check is requested
        // here.
        noteRead();
        throw;
    }
    _building = false;
    // Taken after the factory returns: a provider first built by this factory gets, say, 1 and
    // this one 2, which gives the destructor its order.
    _buildOrder = _container.nextBuildOrder();
    _afterBuild();
}

void EntryBase::invalidate() {
    if (_building) {
        throw std::logic_error("a provider was invalidated while it was being built");
    }
    const std::shared_ptr<Computation> computation = std::exchange(_computation, {});
    if (!computation) {
        return;
    }
    if (!std::exchange(_failed, false)) {
        _release();
    }
    computation->dispose();
    // A closing container computes nothing again: what a rebuild started would outlive it.
    if (watcherCount() == 0 || _container.closing()) {
        return;
    }
    // Whoever changed a dependency must not receive this provider's failure; its next reader will.
    try {
        ensureBuilt();
    } catch (...) {
        logProviderFailure("a provider could not be computed again");
    }
}

void EntryBase::invalidateFrom(const Computation* computation) {
    if (computation != nullptr && computation == _computation.get()) {
        invalidate();
    }
}

void EntryBase::teardown() {
    if (const auto computation = std::exchange(_computation, {})) {
        if (!std::exchange(_failed, false)) {
            _release();
        }
        computation->dispose();
    }
    _shutdown();
}

void EntryBase::noteRead() {
    if (_lifetime == ProviderLifetime::autoDispose && watcherCount() == 0) {
        _scheduleDisposeCheck();
    }
}

void EntryBase::_afterUnwatch() { noteRead(); }

void EntryBase::_scheduleDisposeCheck() {
    if (_disposeCheckPending || _container.closing()) {
        return;
    }
    _disposeCheckPending = true;
    _container.post([weak = weak_from_this()] {
        if (const auto entry = weak.lock()) {
            entry->_dropIfUnwatched();
        }
    });
}

// Counts watchers again, since one may have subscribed after the check was queued.
void EntryBase::_dropIfUnwatched() {
    _disposeCheckPending = false;
    if (watcherCount() != 0 || _building) {
        return;
    }
    teardown();
    // The posted task still holds a shared pointer, so this object outlives its removal from the
    // map.
    if (const auto eraser = std::exchange(_eraser, {})) {
        eraser();
    }
}

}  // namespace detail

void ProviderRef::onDispose(std::function<void()> callback) const { _live().onDispose.push_back(std::move(callback)); }

// Throws std::logic_error while ensureBuilt() is still running the factory, as invalidate()
// refuses a build in progress.
void ProviderRef::invalidateSelf() const {
    detail::Computation& computation = _live();
    if (const auto entry = computation.entry.lock()) {
        entry->invalidateFrom(&computation);
    }
}

ProviderContainer& ProviderRef::container() const { return *_live().container; }

detail::Computation& ProviderRef::_live() const {
    if (_computation->disposed) {
        throw ProviderDisposedError();
    }
    return *_computation;
}

ProviderContainer::ProviderContainer() : _postTarget(std::make_unique<QObject>()) {}

ProviderContainer::~ProviderContainer() {
    // From here _entry() throws, invalidate() rebuilds nothing and no new disposal check is
    // queued, so teardown cannot bring a provider back.
    _closing = true;
    std::vector<std::shared_ptr<detail::EntryBase>> all;
    for (const auto& [identity, entry] : _entries) {
        all.push_back(entry);
    }
    for (const auto& [identity, table] : _families) {
        table->collect(all);
    }
    // Newest build first: a provider goes before the providers it read while building.
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a->buildOrder() > b->buildOrder(); });
    for (const auto& entry : all) {
        entry->teardown();
    }
    _entries.clear();
    _families.clear();
    all.clear();
    _postTarget.reset();  // drops pending disposal checks
}

void ProviderContainer::post(std::function<void()> task) {
    QMetaObject::invokeMethod(_postTarget.get(), std::move(task), Qt::QueuedConnection);
}

}  // namespace vx
