#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/exceptions_runtime/windows_folder_source.h"

namespace vx {

class VpnCoreApi;

// The folder the native host's shell names (its known folder of Windows). The first real answer
// is kept for the process; until then every learn() asks again, and asks that overlap share one
// query. UI thread only.
class HostWindowsFolder final : public WindowsFolderSource {
public:
    explicit HostWindowsFolder(std::shared_ptr<VpnCoreApi> core);

    std::optional<std::string> windowsFolder() const override { return _folder; }
    QCoro::Task<> learn() override;

private:
    struct Query;

    std::shared_ptr<VpnCoreApi> _core;
    std::optional<std::string> _folder;
    std::shared_ptr<Query> _inFlight;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace vx
