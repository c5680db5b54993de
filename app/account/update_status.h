#pragma once

#include <optional>
#include <string>

#include "app/providers/provider_container.h"

namespace vx {

enum class UpdateSeverity { ok, updateAvailable, updateRequired };

// What the update banner and the blocking update screen show.
struct UpdateStatus {
    UpdateSeverity severity = UpdateSeverity::ok;
    std::string current;
    std::optional<std::string> latest;
    std::optional<std::string> minRequired;
    // Download links; only https addresses are kept, so whatever is here may be opened.
    std::optional<std::string> androidApkUrl;
    std::optional<std::string> windowsZipUrl;
    std::optional<std::string> changelog;

    // {ok, kAppVersion, nothing else}.
    static UpdateStatus initial();
    bool operator==(const UpdateStatus&) const = default;
};

// An update link may be opened: an absolute https address with a host.
bool isOpenableUpdateLink(std::string_view link);

// The current verdict for the process; only the update checker writes it.
extern const StateProvider<UpdateStatus> updateStatusProvider;

}  // namespace vx
