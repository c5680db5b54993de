#include "app/settings/windows_secure_preferences.h"

#include <QByteArray>

#include "app/foundation/async/outcome.h"
#include "app/foundation/async/state_error.h"
#include "app/foundation/channel/channel_call.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"
#include "app/settings/settings_unreadable_now.h"
#include "contract/preferences_channel.h"

namespace vx {

namespace {

bool hasFixedPrefix(const std::string& key) { return key.rfind(kSettingsKeyPrefix, 0) == 0; }

class UnreadableSettingsDocument : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A damaged document must not fail every start: its bytes are kept whole, still protected, under a key
// that is no setting (clear keeps it), and the store starts empty. Only when keeping it would make
// the document too large to store does the load fail, as it did before, so nothing is lost.
Json setAside(const std::string& text, std::string_view why) {
    Json document = Json::object();
    const QByteArray encoded = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toBase64();
    document[std::string(WindowsSecurePreferences::kSetAsideKey)] = encoded.toStdString();
    if (canonicalJson(document).size() > contract::preferences::kMaxDocumentBytes) {
        throw UnreadableSettingsDocument("the protected settings document is " + std::string(why) +
                                         " and too large to set aside");
    }
    logLine(kSettingsStoreLogTag,
            "the protected settings document is " + std::string(why) + ": set aside, the settings start empty");
    return document;
}

bool unreadableNow(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SettingsUnreadableNow&) {
        return true;
    } catch (...) {
        return false;  // the caller logs it
    }
}

}  // namespace

WindowsSecurePreferences::WindowsSecurePreferences(std::shared_ptr<SettingsBackend> previous,
                                                   engine::BinaryMessenger& messenger)
    : _previous(std::move(previous)), _channel(messenger, std::string(contract::preferences::kChannel)) {}

QCoro::Task<> WindowsSecurePreferences::_write(const Json& document) {
    co_await callChannelMethod(_channel, std::string(contract::preferences::kWrite), engine::Value(canonicalJson(document)));
}

QCoro::Task<> WindowsSecurePreferences::_load() {
    if (_document) co_return;
    const engine::Value stored = co_await callChannelMethod(_channel, std::string(contract::preferences::kRead), engine::Value());
    Json document;
    if (stored.isNull()) {
        // The very first run on this account: what the plain store held becomes the document.
        document = Json::object();
        SettingsMap seed;
        try {
            seed = co_await _previous->getAll();
        } catch (const SettingsUnreadableNow&) {
            logLine(kSettingsStoreLogTag,
                    "the old plain settings cannot be read now, so none is protected yet: no "
                    "settings are read until they can be");
            throw;
        }
        for (const auto& [key, value] : seed) document[key] = settingValueToJson(value);
        co_await _write(document);
    } else {
        const std::string* text = stored.getIf<std::string>();
        if (!text) throw UnreadableSettingsDocument("the protected settings document is no text");
        // The reader's failure never quotes the document, so it never reaches a failure or a log:
        // the document holds the session token.
        const std::optional<Json> parsed = decodeUntrustedJson(*text);
        if (parsed && parsed->is_object()) {
            document = readableSettingsEntries(*parsed, "protected settings document");
        } else {
            document = setAside(*text, parsed ? "no JSON object" : "no JSON");
            co_await _write(document);
        }
    }
    // Emptied on every first load, also when a document existed: its leftovers are not merged.
    // Only a leftover this user cannot read now is left for the next start: its settings cannot
    // leak through this user, and failing would keep every start from the protected settings. One
    // that can be read but not emptied keeps its settings in plain text, so the load fails.
    Outcome<bool> cleared = co_await settle(_previous->clear());
    if (cleared.failed()) {
        if (!stored.isNull() && unreadableNow(cleared.error())) {
            logLine(kSettingsStoreLogTag,
                    "old plain settings left over beside the protected document cannot be read "
                    "now: they stay as they are, unread; the protected settings are read, and "
                    "the next start tries again to empty them");
            _document = std::move(document);
            co_return;
        }
        logLine(kSettingsStoreLogTag,
                "old plain settings could not be emptied (" + describeException(cleared.error()) + ")");
        throw StateError("Could not finish protected settings migration");
    }
    if (!cleared.take()) throw StateError("Could not finish protected settings migration");
    _document = std::move(document);
}

QCoro::Task<bool> WindowsSecurePreferences::_mutate(Json copy) {
    co_await _write(copy);
    _document = std::move(copy);
    co_return true;
}

QCoro::Task<SettingsMap> WindowsSecurePreferences::getAllWithParameters(SettingsFilter) {
    const AsyncSerialLock::Turn turn = co_await _chain.acquire();
    co_await _load();
    SettingsMap entries;
    for (const auto& [key, value] : _document->items()) {
        if (!hasFixedPrefix(key)) continue;
        if (auto readable = settingValueFromJson(value)) entries.emplace(key, std::move(*readable));
    }
    co_return entries;
}

QCoro::Task<bool> WindowsSecurePreferences::applyBatch(SettingsBatch batch) {
    const AsyncSerialLock::Turn turn = co_await _chain.acquire();
    co_await _load();
    Json copy = *_document;
    batch.applyTo(copy);
    co_return co_await _mutate(std::move(copy));
}

QCoro::Task<bool> WindowsSecurePreferences::clearWithParameters(SettingsFilter) {
    const AsyncSerialLock::Turn turn = co_await _chain.acquire();
    co_await _load();
    Json copy = Json::object();
    for (const auto& [key, value] : _document->items())
        if (!hasFixedPrefix(key)) copy[key] = value;
    co_return co_await _mutate(std::move(copy));
}

}  // namespace vx
