/*
 * Builds each log line once, then under one mutex hands it either to the registered captures or to
 * stderr. A LogCapture registers itself in its constructor and leaves in its destructor. The same
 * mutex guards the list and the lines inside the captures, so a reader never meets a half-written
 * entry.
 */
#include "app/foundation/log/log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace vx {
namespace {

struct Sink {
    std::mutex mutex;
    // Not owned: each pointer is valid because a capture removes itself before it is gone.
    std::vector<LogCapture*> captures;
};

Sink& sink() {
    // Built on first use, so logging also works while other static objects are being initialised.
    static Sink instance;
    return instance;
}

}  // namespace

void logLine(std::string_view tag, std::string_view message) {
    std::string line;
    // Four more characters: "[", the two of "] " and the newline.
    line.reserve(tag.size() + message.size() + 4);
    line.append("[").append(tag).append("] ").append(message);

    Sink& s = sink();
    const std::lock_guard lock(s.mutex);
    if (!s.captures.empty()) {
        for (LogCapture* capture : s.captures) {
            // Captures get the line without a newline; only the console path adds one.
            capture->_lines.push_back(line);
        }
        return;
    }
    line.push_back('\n');
    // One write under the lock, newline included, keeps lines from different threads whole.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

LogCapture::LogCapture() {
    Sink& s = sink();
    const std::lock_guard lock(s.mutex);
    s.captures.push_back(this);
}

LogCapture::~LogCapture() {
    Sink& s = sink();
    const std::lock_guard lock(s.mutex);
    // Removed by value, not as the last entry, so captures may end in any order.
    std::erase(s.captures, this);
}

std::vector<std::string> LogCapture::lines() const {
    const std::lock_guard lock(sink().mutex);
    // The copy is made before the lock is released, so the caller's list is unaffected by later
    // logging.
    return _lines;
}

bool LogCapture::contains(std::string_view text) const {
    const std::lock_guard lock(sink().mutex);
    // The text must lie within a single line. An empty text matches any line, but not an empty
    // capture.
    return std::any_of(_lines.begin(), _lines.end(),
                       [text](const std::string& line) { return line.find(text) != std::string::npos; });
}

void LogCapture::clear() {
    const std::lock_guard lock(sink().mutex);
    _lines.clear();
}

}  // namespace vx
