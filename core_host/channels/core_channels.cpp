/*
 * Connects the application's channels to the core host: it checks the arguments, calls the host
 * function behind a method and turns its result into a reply. RegisterCoreChannels stores the
 * window, cleans up and starts the network monitor before it installs the handlers, and
 * ShutdownCoreHost undoes the shared part of that. Core states go the other way, through the sink
 * that the application's listening supplies. The window, the sink and the event queue live in
 * `host.state` and are changed here under `coreMutex`.
 */
#include "core_host/channels/core_channels.h"

#include "contract/channel_errors.h"
#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "contract/preferences_channel.h"
#include "core_host/channels/engine_event_sink.h"
#include "core_host/core_supervision.h"
#include "core_host/data_folder.h"
#include "core_host/dns_policy.h"
#include "core_host/event_delivery.h"
#include "core_host/network_monitor.h"
#include "core_host/protected_files.h"
#include "core_host/registered_browsers.h"
#include "core_host/session_log.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "platform/console/console_log.h"

namespace vx::host {
namespace {

namespace core = contract::core;
namespace preferences = contract::preferences;
using engine::Value;

constexpr std::string_view kPreferencesFile = "preferences.dpapi";
// Every document the contract allows fits in the protected file, and no larger one.
static_assert(preferences::kMaxDocumentBytes == kMaxProtectedPlaintext);

// Logs a stop cause only on an exact match with the contract's list and drops anything else
// without an error. Text from the application thus reaches this log line only as one of the known
// words.
void NoteStopCause(CoreHost& host, const Value& argument) {
  const Value* cause = argument.find(core::kCauseKey);
  const Value* action = argument.find(core::kActionKey);
  if (!cause || !cause->isString() || !action || !action->isInt32()) return;
  const std::string& text = cause->as<std::string>();
  for (std::string_view accepted : core::kLoggedStopCauses) {
    if (text == accepted) {
      LogLine(host, "[stop_cause]", text + " action=" + std::to_string(action->as<std::int32_t>()));
      return;
    }
  }
}

void NoteHealth(CoreHost& host, const Value& argument) {
  if (!argument.isString()) return;
  const std::string& text = argument.as<std::string>();
  if (text.empty() || text.size() > core::kMaxHealthNoteBytes) return;
  for (char c : text) {
    // One foreign character drops the whole note. A line feed is not in the allowed set, so a note
    // cannot begin a log line of its own. The cast keeps a byte such as 0xC3 at 195 where char is
    // signed, instead of a huge char32_t value.
    if (!core::isHealthNoteCharacter(static_cast<unsigned char>(c))) return;
  }
  LogLine(host, "[health]", text);
}

// A wrong argument type and a failed start get different error codes; `failure` is filled by
// StartCore and becomes the message of the second.
void Start(CoreHost& host, const Value& argument, engine::MethodResult& result) {
  if (!argument.isString()) {
    result.error(std::string(contract::kBadPayload), std::string(core::kConfigurationTextExpected));
    return;
  }
  std::string failure;
  if (StartCore(host, argument.as<std::string>(), failure)) {
    result.success(true);
  } else {
    result.error(std::string(core::kStartFailed), failure);
  }
}

std::string Status(CoreHost& host) {
  // The text is copied while the lock is held, so the reply does not depend on a string another
  // thread may be changing.
  std::lock_guard lock(host.state.coreMutex);
  return host.state.status;
}

Value WindowsFolderText(const HostPlatform& platform) {
  const std::optional<std::filesystem::path> folder = platform.shellFolders.WindowsFolder();
  // An empty Value is the null that the contract promises when the folder is unknown.
  if (!folder || folder->empty()) return Value();
  return Value(PathText(*folder));
}

engine::ValueList BrowserList(const HostPlatform& platform) {
  engine::ValueList list;
  for (std::string& path : RegisteredBrowsers(platform)) list.emplace_back(std::move(path));
  return list;
}

}  // namespace

// Answers before it returns, on every path. The caller's `result` is destroyed when the handler
// ends, so a new branch must reply here as well and must not keep the reference.
void HandleCoreCall(CoreHost& host, const engine::MethodCall& call, engine::MethodResult& result) {
  const std::string& method = call.method;
  if (method == core::kPrepare) {
    result.success(true);
  } else if (method == core::kStart) {
    Start(host, call.arguments, result);
  } else if (method == core::kNoteStopCause) {
    // The reply is the same whether the note was logged or dropped, so the application cannot tell
    // from it.
    NoteStopCause(host, call.arguments);
    result.success();
  } else if (method == core::kNoteHealth) {
    NoteHealth(host, call.arguments);
    result.success();
  } else if (method == core::kStop) {
    LogLine(host, "[stop_request]", "method_channel");
    StopCore(host);
    // Joined before the reply, so that true is sent only once the core's threads have ended. The
    // call blocks until then.
    JoinCoreThreads(host);
    result.success(true);
  } else if (method == core::kStatus) {
    result.success(Status(host));
  } else if (method == core::kIsOurVpnRunning) {
    result.success(IsCoreRunning(host));
  } else if (method == core::kDnsPolicyState) {
    result.success(CurrentDnsRuleState(host));
  } else if (method == core::kQueryVpnState) {
    // Asked once, so the event and the reply agree even if the core ends in between.
    const bool running = IsCoreRunning(host);
    // Queued now, delivered after the reply.
    if (running) {
      EmitCoreEvent(host, contract::events::kNetworkLost, contract::events::kStateQueryMessage);
    }
    result.success(running);
  } else if (method == core::kRegisteredBrowsers) {
    result.success(BrowserList(host.platform));
  } else if (method == core::kLogPath) {
    // A non-empty text is the reason why the latest start has no log; the path is answered only
    // when there is none.
    if (const std::string missing = MissingSessionLog(host); !missing.empty()) {
      result.error(std::string(core::kNoSessionLog), missing);
    } else {
      result.success(PathText(LatestSessionLogPath(host)));
    }
  } else if (method == core::kWindowsFolder) {
    result.success(WindowsFolderText(host.platform));
  } else {
    result.notImplemented();
  }
}

void HandlePreferencesCall(CoreHost& host, const engine::MethodCall& call,
                           engine::MethodResult& result) {
  // Unknown methods are turned away first, before the data folder is opened for them.
  const bool read = call.method == preferences::kRead;
  if (!read && call.method != preferences::kWrite) {
    result.notImplemented();
    return;
  }
  // No detail of a failure reaches the application.
  try {
    // Opened inside the try, so a folder that cannot be opened gives the same storage error as a
    // file that cannot be read or written.
    const std::shared_ptr<platform::HeldFolder> folder = OpenDataFolder(host.platform);
    if (read) {
      std::optional<std::string> document =
          ReadProtectedFile(host.platform, *folder, kPreferencesFile);
      // No stored document becomes null, while a stored empty one stays an empty text, so the
      // application can tell the two apart.
      result.success(document ? Value(std::move(*document)) : Value());
      return;
    }
    if (!call.arguments.isString()) {
      result.error(std::string(contract::kBadPayload),
                   std::string(preferences::kDocumentExpectedMessage));
      return;
    }
    WriteProtectedFile(host.platform, *folder, kPreferencesFile, call.arguments.as<std::string>());
    result.success();
  } catch (...) {
    // The application learns only that the storage failed; the host's own log says why.
    platform::ConsoleLine("[preferences]",
                          call.method + " failed: " + platform::CurrentExceptionText());
    result.error(std::string(preferences::kSecureStorage),
                 std::string(preferences::kStorageUnavailableMessage));
  }
}

void RegisterCoreChannels(CoreHost& host, engine::BinaryMessenger& messenger,
                          RunnerWindow& window) {
  RegisterCoreChannels(host, messenger, static_cast<WindowPoster&>(window),
                       [&window] { window.PostSystemResume(); });
}

void RegisterCoreChannels(CoreHost& host, engine::BinaryMessenger& messenger, WindowPoster& window,
                          std::function<void()> postResume) {
  {
    // The lock covers only this assignment and is released before the calls below. The window is
    // in place before the monitor starts and before a handler can run.
    std::lock_guard lock(host.state.coreMutex);
    host.state.window = &window;
  }
  SweepLeftoverDnsRule(host);
  StartNetworkMonitor(host, std::move(postResume));

  engine::MethodChannel(messenger, std::string(preferences::kChannel))
      .setMethodCallHandler(
          [&host](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            HandlePreferencesCall(host, call, *result);
          });
  engine::MethodChannel(messenger, std::string(core::kChannel))
      .setMethodCallHandler(
          [&host](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            HandleCoreCall(host, call, *result);
          });
  engine::EventChannel(messenger, std::string(contract::events::kChannel))
      .setStreamHandler(engine::EventChannel::StreamHandler{
          [&host](const Value&,
                  std::shared_ptr<engine::EventSink> sink) -> std::optional<engine::MethodError> {
            OnEventsListen(host, std::make_unique<EngineEventSink>(std::move(sink)));
            return std::nullopt;
          },
          [&host](const Value&) -> std::optional<engine::MethodError> {
            OnEventsCancel(host);
            return std::nullopt;
          }});
}

// Stops the sources of events first, the network monitor and then the core, and only afterwards
// clears what delivers them. The lock is taken after both calls, so neither runs with `coreMutex`
// held by this function.
void ShutdownCoreHost(CoreHost& host) {
  StopNetworkMonitor(host);
  StopCore(host);
  std::lock_guard lock(host.state.coreMutex);
  host.state.window = nullptr;
  host.state.pendingEvents.clear();
  host.state.eventSink.reset();
  host.state.deliveryPosted = false;
  host.state.eventsInFlight = 0;
  // The number moves on with the sink's removal, so a generation noted earlier no longer matches
  // the current one.
  ++host.state.sinkGeneration;
}

}  // namespace vx::host
