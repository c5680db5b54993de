#include "app/exceptions_runtime/host_windows_folder.h"

#include "app/core_client/vpn_core_api.h"
#include "app/foundation/async/completion_gate.h"
#include "app/foundation/async/outcome.h"
#include "app/foundation/log/exception_text.h"
#include "app/foundation/log/log.h"

namespace vx {

struct HostWindowsFolder::Query {
    CompletionGate done;
};

HostWindowsFolder::HostWindowsFolder(std::shared_ptr<VpnCoreApi> core) : _core(std::move(core)) {}

QCoro::Task<> HostWindowsFolder::learn() {
    if (_folder) co_return;
    if (const std::shared_ptr<Query> running = _inFlight) {
        // The one query answers for everybody; the source may be gone by then.
        co_await running->done.wait();
        co_return;
    }
    const auto query = std::make_shared<Query>();
    _inFlight = query;
    const std::weak_ptr<bool> alive = _alive;
    const std::shared_ptr<VpnCoreApi> core = _core;
    Outcome<std::optional<std::string>> answer = co_await settle(core->windowsFolder());
    if (!alive.expired()) {
        _inFlight.reset();
        if (answer.failed()) {
            // Not kept: the next load asks again, and the checks meanwhile use "c:\windows".
            logLine(log_tags::kVpnExceptionsV1,
                    "the host's Windows folder is unknown: " + describeException(answer.error()));
        } else if (std::optional<std::string> folder = answer.take()) {
            _folder = std::move(folder);
        }
    }
    query->done.complete();
}

}  // namespace vx
