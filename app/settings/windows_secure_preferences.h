#pragma once

#include <memory>
#include <optional>

#include "app/foundation/json/json.h"
#include "app/settings/settings_backend.h"
#include "app/foundation/async/async_serial_lock.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace vx {

// The protected back end of the settings store: the whole settings document lives in one file
// the native host keeps protected; it is read once per process over the preferences channel and
// written back whole after every change. Operations run strictly one after another, in the order
// they were issued; a failed one does not hold up the next. On the first load of every process
// the previous back end seeds a very first run and is then emptied, so nothing of the settings
// stays unprotected. A batch is one write of the whole document: stored whole or not at all. The
// messenger must outlive it (settingsBackendProvider builds it over the application's). UI thread
// only.
class WindowsSecurePreferences final : public SettingsBackend {
public:
    // Where a stored document that is no JSON object is kept when the settings start afresh: its
    // exact bytes in base64, since the JSON writer would replace any byte that is not UTF-8.
    static constexpr std::string_view kSetAsideKey = "set_aside_document_base64";

    WindowsSecurePreferences(std::shared_ptr<SettingsBackend> previous, engine::BinaryMessenger& messenger);

    QCoro::Task<SettingsMap> getAllWithParameters(SettingsFilter filter) override;
    QCoro::Task<bool> applyBatch(SettingsBatch batch) override;
    QCoro::Task<bool> clearWithParameters(SettingsFilter filter) override;

private:
    QCoro::Task<> _load();
    QCoro::Task<bool> _mutate(Json copy);
    QCoro::Task<> _write(const Json& document);

    std::shared_ptr<SettingsBackend> _previous;
    engine::MethodChannel _channel;
    std::optional<Json> _document;
    AsyncSerialLock _chain;
};

}  // namespace vx
