/*
 * Turns the core's raw output into events, log lines and saved records. ReadCoreOutput hands each
 * chunk to Feed, which joins the pieces into lines and passes each finished line to OnLine; Finish
 * must come after the last chunk. The started_ and fatalSeen_ flags decide how a line is treated,
 * and until one of them is set ordinary output is only held in recentOutput_, ready for a record.
 */
#include "core_host/core_output_reader.h"

#include <cstring>

#include "contract/events_channel.h"
#include "core_host/data_folder.h"
#include "core_host/dns_policy.h"
#include "core_host/event_delivery.h"
#include "core_host/protected_files.h"
#include "core_host/session_log.h"
#include "core_host/timestamp.h"
#include "platform/console/console_log.h"

namespace vx::host {
namespace {

constexpr std::string_view kTruncatedMark = " [line truncated]";

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool IsFatal(std::string_view line) { return Contains(line, "FATAL") || Contains(line, "fatal"); }

bool IsHeldAdapter(std::string_view line) {
  return Contains(line, "Cannot create a file when that file already exists") ||
         Contains(line, "configure tun interface");
}

}  // namespace

CoreLineReader::CoreLineReader(CoreHost& host, CoreReaderSession session)
    : host_(host), session_(session) {}

void CoreLineReader::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t feed = bytes.find('\n');
    const std::string_view part = bytes.substr(0, feed);
    // line_ is never longer than the limit here, so the subtraction cannot wrap. With 65530 bytes
    // held and a part of 10, room is 6: six bytes are kept, four are dropped and the line is
    // marked.
    const std::size_t room = kCoreLineLimit - line_.size();
    line_.append(part.substr(0, room));
    if (part.size() > room) truncated_ = true;
    // A piece without its line feed waits in line_ for the next chunk: "ab\ncd" finishes "ab" and
    // keeps "cd".
    if (feed == std::string_view::npos) return;
    OnLine();
    bytes.remove_prefix(feed + 1);
  }
}

void CoreLineReader::OnLine() {
  if (truncated_) line_ += kTruncatedMark;
  // Tested first, so a line holding both a fatal word and the start text counts as fatal.
  if (IsFatal(line_)) {
    // Later fatal lines still raise an event but save no record. After a start recentOutput_ is
    // empty, so the record then holds the fatal line alone.
    if (!fatalSeen_) {
      fatalSeen_ = true;
      SaveRecord(kFailureRecordFile, "Veltrix core failure ", recentOutput_ + line_ + "\n",
                 "protected core failure saved", "could not save protected core failure");
    }
    EmitCoreEvent(host_, contract::events::kError,
                  IsHeldAdapter(line_) ? kAdapterHeldText : kCoreFatalText);
    recentOutput_.clear();
  } else if (!fatalSeen_ && Contains(line_, kCoreStartedText)) {
    started_ = true;
    recentOutput_.clear();
    LogCoreLine(host_, line_);
    // ReportStart has released runningMutex by the time it returns, so the worker is launched
    // outside that lock.
    if (ReportStart()) {
      try {
        host_.dnsWorkers.Launch([&host = host_, generation = session_.generation] {
          DnsPolicyWorker(host, generation);
        });
      } catch (const std::system_error&) {
        LogLine(host_, "[dns_policy]", "worker could not be started");
        platform::ConsoleLine("[dns_policy]",
                              "worker could not be started: " + platform::CurrentExceptionText());
      }
    }
  } else if (started_) {
    LogCoreLine(host_, line_);
  } else if (!fatalSeen_) {
    recentOutput_ += line_;
    recentOutput_ += '\n';
    // Drops bytes from the front to keep the newest 32768, so the oldest line left may begin in
    // its middle.
    if (recentOutput_.size() > kRecentOutputLimit) {
      recentOutput_.erase(0, recentOutput_.size() - kRecentOutputLimit);
    }
  }
  line_.clear();
  truncated_ = false;
}

bool CoreLineReader::ReportStart() {
  // Under the lock that clears the flag: an exit or a stop decided before this reports no
  // "running" after its own event, and one decided after it waits for this event.
  std::lock_guard lock(host_.state.runningMutex);
  // The flag alone is not enough: a later session sets it too, and only the generation tells the
  // two apart.
  if (!host_.state.running.load() || host_.generation.load() != session_.generation) return false;
  if (host_.seams.startDecided) host_.seams.startDecided();
  EmitCoreEvent(host_, contract::events::kRunning, kCoreUpText);
  return true;
}

void CoreLineReader::Finish() {
  if (!line_.empty() || truncated_) OnLine();
  // A start or a fatal line has already settled the outcome, so no incomplete startup is recorded.
  if (started_ || fatalSeen_) return;
  SaveRecord(kIncompleteStartRecordFile, "Veltrix incomplete startup ", recentOutput_,
             "protected incomplete startup saved", "could not save incomplete startup");
}

void CoreLineReader::SaveRecord(std::string_view file, std::string_view title,
                                std::string_view tail, std::string_view savedText,
                                std::string_view failedText) {
  try {
    std::string record(title);
    record += FormatTimestamp(host_.platform.clock, false);
    record += "\npid=" + std::to_string(session_.processId) + "\n";
    record += tail;
    // The folder the start checked and holds; a record after the session's end has none.
    const std::shared_ptr<platform::HeldFolder> folder = SessionDataFolder(host_);
    // Thrown into the catch below, so a missing folder is logged like a failed write and the
    // reader goes on.
    if (!folder) throw DataFolderError("the session has ended");
    WriteProtectedFile(host_.platform, *folder, file, record);
    LogLine(host_, "[diagnostic]", savedText);
  } catch (const std::exception&) {
    LogLine(host_, "[diagnostic]", failedText);
    platform::ConsoleLine("[diagnostic]",
                          std::string(failedText) + ": " + platform::CurrentExceptionText());
  }
}

void ReadCoreOutput(CoreHost& host, std::shared_ptr<platform::PipeReader> pipe,
                    CoreReaderSession session) {
  CoreLineReader reader(host, session);
  char buffer[kCoreReadSize];
  // A count of zero ends the loop, and Finish then handles what is left in the line.
  while (const std::size_t count = pipe->Read(buffer, sizeof buffer)) {
    reader.Feed(std::string_view(buffer, count));
  }
  reader.Finish();
}

}  // namespace vx::host
