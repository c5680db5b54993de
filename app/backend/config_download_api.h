#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QCoro/QCoroTask>

#include "app/http/http_client.h"

namespace vx {

// One answer of the two-road configuration download: the first usable one of either road.
struct RoadAnswer {
    int status = 0;
    std::string body;
    HttpHeaders headers;
    std::chrono::steady_clock::duration elapsed{};
};

// Every road failed; this is the one to report.
class RoadFailure : public std::runtime_error {
public:
    RoadFailure(std::string road, std::string kind, std::optional<int> status, std::int64_t bytes,
                std::exception_ptr cause = nullptr);

    const std::string& road() const { return _road; }
    const std::string& kind() const { return _kind; }
    const std::optional<int>& status() const { return _status; }
    std::int64_t bytes() const { return _bytes; }
    // The HTTP client's failure, when there was one.
    const std::exception_ptr& cause() const { return _cause; }

private:
    std::string _road;
    std::string _kind;
    std::optional<int> _status;
    std::int64_t _bytes;
    std::exception_ptr _cause;
};

// What the backend client needs of the configuration downloader: fetch one path over the
// "primary" road (the main address) and the "direct" road (the direct origin).
class ConfigDownloadApi {
public:
    virtual ~ConfigDownloadApi() = default;
    virtual QCoro::Task<RoadAnswer> get(std::string path, HttpHeaders headers,
                                        std::vector<std::pair<std::string, std::string>> query) = 0;
};

// Builds the downloader over the backend client's two HTTP clients, once, at the first download.
using ConfigDownloaderFactory =
    std::function<std::unique_ptr<ConfigDownloadApi>(std::shared_ptr<HttpClient> primary, std::shared_ptr<HttpClient> direct)>;

}  // namespace vx
