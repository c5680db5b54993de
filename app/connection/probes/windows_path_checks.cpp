#include "app/connection/probes/windows_path_checks.h"

namespace vx {

WindowsPathChecks::WindowsPathChecks(std::shared_ptr<Clock> clock, ProbeEndpoints endpoints)
    : _clock(std::move(clock)), _endpoints(std::move(endpoints)) {
    _endpoints.checked();
}

QCoro::Task<PathCheckResult> WindowsPathChecks::check(Duration) { co_return PathCheckResult{}; }

QCoro::Task<PathCheckResult> WindowsPathChecks::namesAnswer(Duration) { co_return PathCheckResult{}; }

QCoro::Task<std::optional<std::string>> WindowsPathChecks::ipv6Refused(Duration) { co_return std::nullopt; }

std::vector<std::uint8_t> dnsQuery(std::uint16_t id, const std::string& host) {
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xff),
                                       0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    std::size_t start = 0;
    while (start <= host.size()) {
        const std::size_t dot = host.find('.', start);
        const std::size_t end = dot == std::string::npos ? host.size() : dot;
        if (end > start) {
            bytes.push_back(static_cast<std::uint8_t>(end - start));
            bytes.insert(bytes.end(), host.begin() + static_cast<std::ptrdiff_t>(start),
                         host.begin() + static_cast<std::ptrdiff_t>(end));
        }
        start = end + 1;
    }
    bytes.insert(bytes.end(), {0, 0, 1, 0, 1});
    return bytes;
}

}  // namespace vx
