#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/backend/config_download_api.h"
#include "app/backend/config_road.h"
#include "app/foundation/time/clock.h"

namespace vx {

struct ConfigDownloadTimings {
    Clock::Duration hedgeDelay = std::chrono::milliseconds(3500);
    Clock::Duration stallTimeout = std::chrono::seconds(3);  // longest pause between two body chunks
    Clock::Duration roadTimeout = std::chrono::seconds(15);  // one road, headers and body together
};

// Fetches one backend path over two roads to the same API and takes the first usable answer. The
// second road starts when the first has not answered after `hedgeDelay` or as soon as it fails;
// the first answer cancels the other road; the caller sees a RoadFailure only when every road
// failed: the first failure that carries a status (the road reached the backend), else the first.
// A 401, 403 or 404 whose body is a JSON object with an "error" text is the backend's verdict: an
// answer for the caller to read. UI thread only; keeps nothing between calls.
class ConfigDownloader final : public ConfigDownloadApi {
public:
    using Timings = ConfigDownloadTimings;
    // "primary" or "direct" forces that road; none means both.
    using RoadOverride = std::function<std::optional<std::string>()>;

    ConfigDownloader(ConfigRoad primary, ConfigRoad direct, std::shared_ptr<Clock> clock,
                     RoadOverride roadOverride = {}, Timings timings = {});

    QCoro::Task<RoadAnswer> get(std::string path, HttpHeaders headers,
                                std::vector<std::pair<std::string, std::string>> query) override;

private:
    ConfigRoad _primary;
    ConfigRoad _direct;
    std::shared_ptr<Clock> _clock;
    RoadOverride _roadOverride;
    Timings _timings;
};

// The backend client's downloader: "primary" over its main-address client, "direct" over its
// direct-origin client, with the standard timings.
ConfigDownloaderFactory configDownloaderFactory(std::shared_ptr<Clock> clock,
                                                ConfigDownloader::RoadOverride roadOverride);

}  // namespace vx
