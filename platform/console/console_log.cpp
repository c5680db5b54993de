/*
 * Builds each tagged line first, then takes one process-wide lock to send it to standard error or
 * to the live captures. The same lock covers changes of standard error, the list of captures and
 * their stored lines. A capture registers itself when constructed and leaves when destroyed, so
 * output returns to standard error once the last one is gone.
 */
#include "platform/console/console_log.h"

#include <algorithm>
#include <exception>
#include <mutex>

#include "platform/console/standard_error.h"

namespace vx::platform {
namespace {

std::mutex& ConsoleMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<ConsoleCapture*>& Captures() {
  static std::vector<ConsoleCapture*> captures;  // guarded by ConsoleMutex()
  return captures;
}

}  // namespace

void ConsoleLine(std::string_view tag, std::string_view message) {
  std::string line(tag);
  line += ' ';
  line += message;
  // One trailing newline is dropped because the writer adds its own line end.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  std::lock_guard lock(ConsoleMutex());
  if (Captures().empty()) {
    WriteStandardErrorLine(line);
    return;
  }
  for (ConsoleCapture* capture : Captures()) capture->lines_.push_back(line);
}

void BetweenConsoleLines(const std::function<void()>& change) {
  std::lock_guard lock(ConsoleMutex());
  // Runs under the lock, which is not recursive: a ConsoleLine call in here would deadlock.
  change();
}

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::system_error& e) {
    // what() is its own text, ": " and code().message(); the reason is told again in UTF-8.
    std::string text = e.what();
    const std::string reason = e.code().message();
    // With what() "open: denied" and reason "denied", the text is cut to "open: " and ErrorText
    // supplies the rest; a text that ends otherwise stays whole.
    if (text.size() >= reason.size() &&
        text.compare(text.size() - reason.size(), reason.size(), reason) == 0) {
      text.resize(text.size() - reason.size());
      text += ErrorText(e.code());
    }
    return text;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

ConsoleCapture::ConsoleCapture() {
  std::lock_guard lock(ConsoleMutex());
  Captures().push_back(this);
}

ConsoleCapture::~ConsoleCapture() {
  std::lock_guard lock(ConsoleMutex());
  auto& captures = Captures();
  captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
}

std::vector<std::string> ConsoleCapture::Lines() const {
  std::lock_guard lock(ConsoleMutex());
  return lines_;
}

std::vector<std::string> ConsoleCapture::MessagesOf(std::string_view tag) const {
  std::vector<std::string> messages;
  const std::string prefix = std::string(tag) + " ";
  // Lines() returns a copy made under the lock, so the filtering runs without holding it.
  for (const std::string& line : Lines()) {
    if (line.rfind(prefix, 0) == 0) messages.push_back(line.substr(prefix.size()));
  }
  return messages;
}

}  // namespace vx::platform
