#include "app/settings/windows_secure_preferences.h"

#include <QByteArray>

#include "app/foundation/async/outcome.h"
#include "app/foundation/async/state_error.h"
#include "app/foundation/channel/channel_call.h"
#include "app/foundation/json/json.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/log/log.h"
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
        const SettingsMap seed = co_await _previous->getAll();
        for (const auto& [key, value] : seed) document[key] = settingValueToJson(value);
        co_await _write(document);
    } else {
        const std::string* text = stored.getIf<std::string>();
        if (!text) throw UnreadableSettingsDocument("the protected settings document is no text");
        // The parser's own text quotes the document, so it never reaches a failure or a log: the
        // document holds the session token.
        const Json parsed = Json::parse(*text, nullptr, false);
        if (parsed.is_object()) {
            document = readableSettingsEntries(parsed, "protected settings document");
        } else {
            document = setAside(*text, parsed.is_discarded() ? "no JSON" : "no JSON object");
            co_await _write(document);
        }
    }
    // Emptied on every first load, also when a document existed: its leftovers are not merged.
    // Once a document exists, a leftover that cannot be emptied now keeps no start from its
    // settings; the next start tries again.
    if (stored.isNull()) {
        if (!co_await _previous->clear()) throw StateError("Could not finish protected settings migration");
    } else {
        Outcome<bool> cleared = co_await settle(_previous->clear());
        if (cleared.failed() || !cleared.take()) {
            logLine(kSettingsStoreLogTag, "old plain settings left over beside the protected document could not be "
                                          "emptied; they stay unread, and the next start tries again");
        }
    }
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
