#include "app/settings/settings_store.h"

#include <stdexcept>

#include "app/settings/plain_file_settings_backend.h"

namespace vx {

namespace {

std::shared_ptr<SettingsBackend>& installedSlot() {
    static std::shared_ptr<SettingsBackend> backend;
    return backend;
}

std::string prefixed(std::string_view key) { return std::string(kSettingsKeyPrefix) + std::string(key); }

template <typename T>
std::optional<T> held(const std::optional<SettingValue>& value) {
    if (!value) return std::nullopt;
    if (const T* typed = std::get_if<T>(&*value)) return *typed;
    return std::nullopt;
}

}  // namespace

std::shared_ptr<SettingsBackend> SettingsStore::installedBackend() {
    auto& slot = installedSlot();
    if (!slot) slot = std::make_shared<PlainFileSettingsBackend>(PlainFileSettingsBackend::defaultFile());
    return slot;
}

void SettingsStore::installBackend(std::shared_ptr<SettingsBackend> backend) { installedSlot() = std::move(backend); }

QCoro::Task<std::shared_ptr<SettingsStore>> SettingsStore::open(std::shared_ptr<SettingsBackend> backend) {
    if (!backend) backend = installedBackend();
    std::shared_ptr<SettingsStore> store(new SettingsStore(backend));
    const SettingsMap entries = co_await backend->getAll();
    for (const auto& [key, value] : entries) {
        if (key.rfind(kSettingsKeyPrefix, 0) == 0) store->_committed.emplace(key.substr(kSettingsKeyPrefix.size()), value);
    }
    co_return store;
}

std::optional<SettingValue> SettingsStore::_lookup(std::string_view key) const {
    for (auto it = _pending.rbegin(); it != _pending.rend(); ++it) {
        if (it->clearAll) return std::nullopt;
        if (it->key == key) return it->value;
    }
    const auto found = _committed.find(std::string(key));
    if (found == _committed.end()) return std::nullopt;
    return found->second;
}

std::optional<bool> SettingsStore::getBool(std::string_view key) const { return held<bool>(_lookup(key)); }
std::optional<std::int64_t> SettingsStore::getInt(std::string_view key) const { return held<std::int64_t>(_lookup(key)); }
std::optional<double> SettingsStore::getDouble(std::string_view key) const { return held<double>(_lookup(key)); }
std::optional<std::string> SettingsStore::getString(std::string_view key) const { return held<std::string>(_lookup(key)); }
std::optional<std::vector<std::string>> SettingsStore::getStringList(std::string_view key) const {
    return held<std::vector<std::string>>(_lookup(key));
}
bool SettingsStore::containsKey(std::string_view key) const { return _lookup(key).has_value(); }

std::set<std::string> SettingsStore::getKeys() const {
    std::set<std::string> keys;
    for (const auto& [key, value] : _committed) keys.insert(key);
    for (const PendingChange& change : _pending) {
        if (change.clearAll) {
            keys.clear();
        } else if (change.value) {
            keys.insert(change.key);
        } else {
            keys.erase(change.key);
        }
    }
    return keys;
}

void SettingsStore::_settle(std::uint64_t id, bool stored) {
    for (auto it = _pending.begin(); it != _pending.end(); ++it) {
        if (it->id != id) continue;
        if (stored) {
            if (it->clearAll) {
                _committed.clear();
            } else if (it->value) {
                _committed[it->key] = *it->value;
            } else {
                _committed.erase(it->key);
            }
        }
        _pending.erase(it);
        return;
    }
}

QCoro::Task<> SettingsStore::_change(PendingChange change) {
    const std::shared_ptr<SettingsStore> self = shared_from_this();
    change.id = _nextId++;
    _pending.push_back(change);
    const std::shared_ptr<SettingsBackend> backend = _backend;

    bool stored = false;
    std::exception_ptr failure;
    try {
        if (change.clearAll) {
            stored = co_await backend->clear();
        } else if (change.value) {
            stored = co_await backend->setValue(std::string(settingKindWord(*change.value)), prefixed(change.key),
                                                *change.value);
        } else {
            stored = co_await backend->remove(prefixed(change.key));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    self->_settle(change.id, stored && !failure);
    if (failure) std::rethrow_exception(failure);
    if (!stored) throw std::runtime_error("the settings back end did not store the change of \"" + change.key + "\"");
}

QCoro::Task<> SettingsStore::setBool(std::string key, bool value) { return _change({0, false, std::move(key), value}); }
QCoro::Task<> SettingsStore::setInt(std::string key, std::int64_t value) {
    return _change({0, false, std::move(key), value});
}
QCoro::Task<> SettingsStore::setDouble(std::string key, double value) { return _change({0, false, std::move(key), value}); }
QCoro::Task<> SettingsStore::setString(std::string key, std::string value) {
    return _change({0, false, std::move(key), std::move(value)});
}
QCoro::Task<> SettingsStore::setStringList(std::string key, std::vector<std::string> value) {
    return _change({0, false, std::move(key), std::move(value)});
}
QCoro::Task<> SettingsStore::remove(std::string key) { return _change({0, false, std::move(key), std::nullopt}); }
QCoro::Task<> SettingsStore::clear() { return _change({0, true, {}, std::nullopt}); }

}  // namespace vx
