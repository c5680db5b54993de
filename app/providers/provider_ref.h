#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/foundation/async/cancellation.h"
#include "app/foundation/async/subscription.h"

namespace vx {

class ProviderContainer;

// A provider's computation was thrown away (rebuilt, dropped, or the container closed) and its
// ProviderRef was used afterwards.
class ProviderDisposedError : public std::runtime_error {
public:
    ProviderDisposedError() : std::runtime_error("the provider's computation was disposed") {}
};

namespace detail {

class EntryBase;

// One run of a provider's factory, with what it watches and what it must undo.
struct Computation {
    ProviderContainer* container = nullptr;
    std::weak_ptr<EntryBase> entry;
    CancellationSource lifetime;
    std::vector<Subscription> dependencies;
    std::vector<std::function<void()>> onDispose;
    bool disposed = false;

    void dispose();
};

}  // namespace detail

// What a factory gets. Copies are cheap and may be kept (a coroutine keeps its copy across waits);
// once the computation is disposed every call but alive()/lifetime() throws ProviderDisposedError.
class ProviderRef {
public:
    explicit ProviderRef(std::shared_ptr<detail::Computation> computation) : _computation(std::move(computation)) {}

    // The provider's value; this provider is computed again when it changes, and keeps an
    // auto-dispose provider alive meanwhile.
    template <typename P>
    typename P::Value watch(const P& provider) const;

    // The provider's value, without depending on it.
    template <typename P>
    typename P::Value read(const P& provider) const;

    // Awaits an asynchronous provider's result; this provider is computed again when that one
    // starts a new computation (not when it merely finishes).
    template <typename P>
    QCoro::Task<typename P::KindType::Result> watchFuture(const P& provider) const;

    // Runs when this computation is thrown away, newest first.
    void onDispose(std::function<void()> callback) const;
    // Cancelled when this computation is thrown away; check it after every wait.
    CancellationToken lifetime() const { return _computation->lifetime.token(); }
    bool alive() const { return !_computation->disposed; }
    // Throws this computation away and computes again (at once when watched).
    void invalidateSelf() const;
    ProviderContainer& container() const;

private:
    detail::Computation& _live() const;

    std::shared_ptr<detail::Computation> _computation;
};

}  // namespace vx
