#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/exceptions/vpn_exceptions_settings.h"
#include "app/exceptions_runtime/vpn_exceptions_apply_outcome.h"
#include "app/exceptions_runtime/vpn_exceptions_device.h"
#include "app/exceptions_runtime/vpn_exceptions_runtime.h"
#include "app/foundation/async/async_serial_lock.h"
#include "app/providers/provider_container.h"
#include "app/providers/state_controller.h"

namespace vx {

class UserStorage;

// What the exceptions screen shows.
struct VpnExceptionsView {
    bool loaded = false;
    bool eligible = false;
    VpnExceptionsSettings settings;
    std::set<std::string> installed;  // the user's programs that exist as files
    bool installedChecked = false;    // `installed` has been asked of the device at least once
    std::map<std::string, std::vector<std::string>> windowsFound;  // always empty on Windows
    std::vector<std::string> newIds;  // catalog services marked as new, in catalog order
    bool applying = false;
    std::optional<VpnExceptionsApplyOutcome> lastOutcome;
};

// Drives the exceptions screen: every edit is stored at once (one after another, each starting
// from what the one before stored), the re-apply to the running tunnel is its own action.
// Returned texts are shown as a short notice. UI thread only.
class VpnExceptionsController final : public StateController<VpnExceptionsView>,
                                      public std::enable_shared_from_this<VpnExceptionsController> {
public:
    using StorageSource = std::function<QCoro::Task<std::shared_ptr<UserStorage>>()>;
    using ReapplyOperation = std::function<QCoro::Task<VpnExceptionsApplyOutcome>()>;

    VpnExceptionsController(StorageSource storage, std::shared_ptr<VpnExceptionsRuntime> runtime,
                            std::shared_ptr<VpnExceptionsDevice> device);

    QCoro::Task<> load();
    QCoro::Task<> refreshDevice();
    QCoro::Task<std::optional<std::string>> addApp(InstalledApp app);
    QCoro::Task<> removeApp(std::string id);
    QCoro::Task<> setAppOn(std::string id, bool on);
    QCoro::Task<std::optional<std::string>> addSite(std::string typed);
    QCoro::Task<> removeSite(std::string domain);
    QCoro::Task<> setSiteOn(std::string domain, bool on);
    QCoro::Task<> removeService(std::string id);
    QCoro::Task<> setServiceOn(std::string id, bool on);
    QCoro::Task<> setMasterOn(bool on);
    QCoro::Task<> reset();
    QCoro::Task<VpnExceptionsApplyOutcome> applyWith(ReapplyOperation operation);

    // Asks the device for one program; none when the user cancelled.
    QCoro::Task<std::optional<InstalledApp>> pickProgram();

private:
    using Edit = std::function<std::optional<VpnExceptionsSettings>(const VpnExceptionsSettings&, std::string& message)>;

    QCoro::Task<> _show();
    // Runs `edit` on the settings as last stored, in turn with the other edits, and commits what
    // it returns (none: nothing is stored and `message` is the answer).
    QCoro::Task<std::optional<std::string>> _edit(Edit edit, bool refreshAfter);
    QCoro::Task<> _commit(std::shared_ptr<UserStorage> storage, VpnExceptionsSettings settings);
    void _publish(VpnExceptionsView view);

    StorageSource _storage;
    std::shared_ptr<VpnExceptionsRuntime> _runtime;
    std::shared_ptr<VpnExceptionsDevice> _device;
    AsyncSerialLock _edits;
};

// The exceptions screen's controller, dropped when no screen watches it.
extern const ControllerProvider<VpnExceptionsController> vpnExceptionsControllerProvider;

}  // namespace vx
