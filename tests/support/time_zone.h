#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vx::test {

// Sets the process's time zone (a POSIX TZ text such as "WST5" for UTC-5, so no zone database is
// needed) for the life of the guard, and puts the earlier one back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) {
        if (const char* before = std::getenv("TZ")) _before = before;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (_before) {
            ::setenv("TZ", _before->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> _before;
};

}  // namespace vx::test
