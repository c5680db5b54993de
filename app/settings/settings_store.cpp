/*
 * Answers reads from memory and sends writes to the back end. What a reader sees is _committed,
 * the entries known to be stored, overlaid by _pending, the changes still being written. Setters
 * build a batch and pass it through apply() to _change(), which queues it, awaits the write and
 * has _finish() merge it into _committed or drop it. As _committed stays untouched until the
 * answer arrives, taking back a failed change needs no saved old values.
 */
#include "app/settings/settings_store.h"

#include <stdexcept>

#include "app/foundation/async/outcome.h"
#include "app/foundation/log/exception_text.h"
#include "app/settings/settings_write_failed.h"

namespace vx {

namespace {

// No conversion between kinds takes place: an integer 1 asked for as a bool gives none, just like
// an absent key.
template <typename T>
std::optional<T> held(const std::optional<SettingValue>& value) {
    if (!value) return std::nullopt;
    if (const T* typed = std::get_if<T>(&*value)) return *typed;
    return std::nullopt;
}

// Names the keys only: values never reach a failure text.
std::string keyList(const SettingsBatch& batch) {
    std::string text;
    for (const std::string& key : batch.keys()) text += (text.empty() ? "\"" : ", \"") + key + "\"";
    return text;
}

QCoro::Task<> nothingToStore() { co_return; }

}  // namespace

QCoro::Task<std::shared_ptr<SettingsStore>> SettingsStore::open(std::shared_ptr<SettingsBackend> backend) {
    if (!backend) throw std::invalid_argument("a settings store needs a back end");
    // The constructor is private, which rules out make_shared. The store must be owned by a
    // shared_ptr because _change() calls shared_from_this().
    std::shared_ptr<SettingsStore> store(new SettingsStore(backend));
    const SettingsMap entries = co_await backend->getAll();
    for (const auto& [key, value] : entries) {
        // Memory holds keys without the prefix: "vx.last_mode" becomes "last_mode". An entry
        // lacking the prefix is skipped.
        if (key.rfind(kSettingsKeyPrefix, 0) == 0) store->_committed.emplace(key.substr(kSettingsKeyPrefix.size()), value);
    }
    co_return store;
}

std::optional<SettingValue> SettingsStore::_lookup(std::string_view key) const {
    // Newest first, so the latest change naming the key decides: with a put and then a removal of
    // "a" both pending, the removal is met first and the answer is none. A pending clear ends the
    // search, since it hides everything older, _committed included.
    for (auto it = _pending.rbegin(); it != _pending.rend(); ++it) {
        if (it->clearAll) return std::nullopt;
        if (const std::optional<SettingValue>* change = it->batch.find(key)) return *change;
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
    // Replays the changes oldest first, the reverse of _lookup(), so a key put after a pending
    // clear is in the result and one put before it is not.
    for (const PendingChange& change : _pending) {
        if (change.clearAll) keys.clear();
        for (const auto& [key, value] : change.batch.changes()) {
            if (value) {
                keys.insert(key);
            } else {
                keys.erase(key);
            }
        }
    }
    return keys;
}

void SettingsStore::_finish(std::uint64_t id, bool stored) {
    for (auto it = _pending.begin(); it != _pending.end(); ++it) {
        // Found by id, not by position, because other changes may have been queued or finished
        // during the wait.
        if (it->id != id) continue;
        if (stored) {
            if (it->clearAll) _committed.clear();
            it->batch.applyTo(_committed);
        }
        _pending.erase(it);
        return;
    }
}

QCoro::Task<> SettingsStore::_change(PendingChange change) {
    // These copies live in the coroutine's frame and keep the store and its back end alive until
    // the write is answered, even if the caller lets go of the store meanwhile.
    const std::shared_ptr<SettingsStore> self = shared_from_this();
    const std::shared_ptr<SettingsBackend> backend = _backend;
    change.id = _nextId++;
    const std::uint64_t id = change.id;
    const bool clearAll = change.clearAll;
    const SettingsBatch sent = change.batch.prefixed(kSettingsKeyPrefix);
    const std::string step =
        clearAll ? std::string("the clearing of the settings") : "the change of " + keyList(change.batch);
    // Queued before the write starts, so reads show the change while it is under way. The locals
    // above are taken first because this move empties `change`.
    _pending.push_back(std::move(change));

    QCoro::Task<bool> write = clearAll ? backend->clear() : backend->applyBatch(sent);
    // A thrown failure is held in the outcome so that _finish() runs before it is rethrown;
    // otherwise the failed change would stay in _pending and keep showing.
    Outcome<bool> outcome = co_await settle(std::move(write));
    const bool stored = !outcome.failed() && outcome.take();
    self->_finish(id, stored);
    if (outcome.failed()) throw SettingsWriteFailed(step, describeException(outcome.error()), outcome.error());
    // A plain false answer carries no exception, so this failure has a fixed text and no cause.
    if (!stored) throw SettingsWriteFailed(step, "the back end answered that it was not written");
}

QCoro::Task<> SettingsStore::apply(SettingsBatch batch) {
    if (batch.empty()) return nothingToStore();
    return _change({0, false, std::move(batch)});
}

QCoro::Task<> SettingsStore::_put(std::string key, SettingValue value) {
    SettingsBatch batch;
    batch.put(std::move(key), std::move(value));
    return apply(std::move(batch));
}

QCoro::Task<> SettingsStore::setBool(std::string key, bool value) { return _put(std::move(key), value); }
QCoro::Task<> SettingsStore::setInt(std::string key, std::int64_t value) { return _put(std::move(key), value); }
QCoro::Task<> SettingsStore::setDouble(std::string key, double value) { return _put(std::move(key), value); }
QCoro::Task<> SettingsStore::setString(std::string key, std::string value) {
    return _put(std::move(key), std::move(value));
}
QCoro::Task<> SettingsStore::setStringList(std::string key, std::vector<std::string> value) {
    return _put(std::move(key), std::move(value));
}

QCoro::Task<> SettingsStore::remove(std::string key) {
    SettingsBatch batch;
    batch.remove(std::move(key));
    return apply(std::move(batch));
}

// Bypasses apply(), which would take the empty batch for nothing to do and write nothing.
QCoro::Task<> SettingsStore::clear() { return _change({0, true, {}}); }

}  // namespace vx
