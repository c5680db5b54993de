#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/foundation/log/log_tags.h"

namespace vx {

// The one console sink of the application: writes "[" + tag + "] " + message as one line to stderr,
// or, while a LogCapture exists, to the captures instead. Callable from any thread.
void logLine(std::string_view tag, std::string_view message);

// For tests: collects every line logged during its life (nested captures each see every line).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view text) const;
    void clear();

private:
    friend void logLine(std::string_view tag, std::string_view message);
    std::vector<std::string> _lines;
};

}  // namespace vx
