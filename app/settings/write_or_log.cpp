/*
 * Awaits a write and turns SettingsWriteFailed alone into a log line; the text is taken by value
 * so it outlives the wait.
 */
#include "app/settings/write_or_log.h"

#include "app/foundation/log/log.h"
#include "app/foundation/log/log_tags.h"
#include "app/settings/settings_write_failed.h"

namespace vx {

QCoro::Task<> writeOrLog(QCoro::Task<> write, std::string what) {
    try {
        co_await std::move(write);
    } catch (const SettingsWriteFailed& failed) {
        logLine(log_tags::kSettingsStoreV1, what + " could not be stored: " + failed.what());
    }
}

}  // namespace vx
