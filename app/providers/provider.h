#pragma once

#include <functional>
#include <memory>
#include <utility>

#include <QCoro/QCoroTask>

#include "app/providers/async_value.h"

namespace vx {

class ProviderRef;

enum class ProviderLifetime {
    keepAlive,    // created at the first read, kept for the container's life
    autoDispose,  // dropped once nothing watches it; created again at the next read
};

// The four kinds: what the factory makes and what readers and listeners get.
template <typename T>
struct ValueKind {
    using Value = T;
    using Made = T;
};

template <typename T>
struct StateKind {
    using Value = T;
    using Made = T;
};

template <typename T>
struct AsyncKind {
    using Value = AsyncValue<T>;
    using Made = QCoro::Task<T>;
    using Result = T;
};

template <typename C>
struct ControllerKind {
    using Value = typename C::State;
    using Made = std::shared_ptr<C>;
    using Controller = C;
};

// A provider is a declaration: its address is its identity, its state lives in a ProviderContainer.
template <typename Kind>
class BasicProvider {
public:
    using KindType = Kind;
    using Value = typename Kind::Value;
    using Factory = std::function<typename Kind::Made(const ProviderRef&)>;

    explicit BasicProvider(Factory factory, ProviderLifetime lifetime = ProviderLifetime::keepAlive)
        : _factory(std::move(factory)), _lifetime(lifetime) {}
    BasicProvider(const BasicProvider&) = delete;
    BasicProvider& operator=(const BasicProvider&) = delete;

    const Factory& factory() const { return _factory; }
    ProviderLifetime lifetime() const { return _lifetime; }

private:
    Factory _factory;
    ProviderLifetime _lifetime;
};

template <typename Kind, typename Key>
class BasicProviderFamily;

// One key of a family, as passed to read/listen: `devicesProvider(accountId)`.
template <typename Kind, typename Key>
class FamilyMember {
public:
    using KindType = Kind;
    using Value = typename Kind::Value;

    FamilyMember(const BasicProviderFamily<Kind, Key>& family, Key key) : _family(&family), _key(std::move(key)) {}

    const BasicProviderFamily<Kind, Key>& family() const { return *_family; }
    const Key& key() const { return _key; }

private:
    const BasicProviderFamily<Kind, Key>* _family;
    Key _key;
};

// Keyed providers: one instance per key (keys need operator<).
template <typename Kind, typename Key>
class BasicProviderFamily {
public:
    using Factory = std::function<typename Kind::Made(const ProviderRef&, const Key&)>;

    explicit BasicProviderFamily(Factory factory, ProviderLifetime lifetime = ProviderLifetime::keepAlive)
        : _factory(std::move(factory)), _lifetime(lifetime) {}
    BasicProviderFamily(const BasicProviderFamily&) = delete;
    BasicProviderFamily& operator=(const BasicProviderFamily&) = delete;

    FamilyMember<Kind, Key> operator()(Key key) const { return FamilyMember<Kind, Key>(*this, std::move(key)); }

    const Factory& factory() const { return _factory; }
    ProviderLifetime lifetime() const { return _lifetime; }

private:
    Factory _factory;
    ProviderLifetime _lifetime;
};

// A plain value (often a std::shared_ptr to a service).
template <typename T>
using Provider = BasicProvider<ValueKind<T>>;
// A value readers may set; listeners hear every change.
template <typename T>
using StateProvider = BasicProvider<StateKind<T>>;
// The result of a coroutine: loading, then value or error.
template <typename T>
using AsyncProvider = BasicProvider<AsyncKind<T>>;
// A StateController subclass; readers get its state, `controller()` gives the object.
template <typename C>
using ControllerProvider = BasicProvider<ControllerKind<C>>;

template <typename T, typename Key>
using ProviderFamily = BasicProviderFamily<ValueKind<T>, Key>;
template <typename T, typename Key>
using StateProviderFamily = BasicProviderFamily<StateKind<T>, Key>;
template <typename T, typename Key>
using AsyncProviderFamily = BasicProviderFamily<AsyncKind<T>, Key>;
template <typename C, typename Key>
using ControllerProviderFamily = BasicProviderFamily<ControllerKind<C>, Key>;

}  // namespace vx
