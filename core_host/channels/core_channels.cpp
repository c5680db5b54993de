#include "core_host/channels/core_channels.h"

#include <array>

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

namespace vx::host {
namespace {

using engine::Value;

constexpr std::array<std::string_view, 5> kStopCauses = {
    "user", "recovery", "automatic", "full_start_failed", "full_datapath_unverified"};
constexpr std::size_t kMaxHealthBytes = 240;
constexpr std::string_view kHealthPunctuation = " _=.:,()/-";
constexpr std::string_view kPreferencesFile = "preferences.dpapi";

void NoteStopCause(CoreHost& host, const Value& argument) {
  const Value* cause = argument.find("cause");
  const Value* action = argument.find("action");
  if (!cause || !cause->isString() || !action || !action->isInt32()) return;
  const std::string& text = cause->as<std::string>();
  for (std::string_view accepted : kStopCauses) {
    if (text == accepted) {
      LogLine(host, "[stop_cause]", text + " action=" + std::to_string(action->as<std::int32_t>()));
      return;
    }
  }
}

bool IsHealthByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kHealthPunctuation.find(c) != std::string_view::npos;
}

void NoteHealth(CoreHost& host, const Value& argument) {
  if (!argument.isString()) return;
  const std::string& text = argument.as<std::string>();
  if (text.empty() || text.size() > kMaxHealthBytes) return;
  for (char c : text) {
    if (!IsHealthByte(c)) return;
  }
  LogLine(host, "[health]", text);
}

void Start(CoreHost& host, const Value& argument, engine::MethodResult& result) {
  if (!argument.isString()) {
    result.error("bad_payload", "expected JSON config string");
    return;
  }
  std::string failure;
  if (StartCore(host, argument.as<std::string>(), failure)) {
    result.success(true);
  } else {
    result.error("start_failed", failure);
  }
}

std::string Status(CoreHost& host) {
  std::lock_guard lock(host.state.coreMutex);
  return host.state.status;
}

engine::ValueList BrowserList(const HostPlatform& platform) {
  engine::ValueList list;
  for (std::string& path : RegisteredBrowsers(platform)) list.emplace_back(std::move(path));
  return list;
}

}  // namespace

void HandleCoreCall(CoreHost& host, const engine::MethodCall& call, engine::MethodResult& result) {
  const std::string& method = call.method;
  if (method == "prepare") {
    result.success(true);
  } else if (method == "start") {
    Start(host, call.arguments, result);
  } else if (method == "noteStopCause") {
    NoteStopCause(host, call.arguments);
    result.success();
  } else if (method == "noteHealth") {
    NoteHealth(host, call.arguments);
    result.success();
  } else if (method == "stop") {
    LogLine(host, "[stop_request]", "method_channel");
    StopCore(host);
    JoinCoreThreads(host);
    result.success(true);
  } else if (method == "status") {
    result.success(Status(host));
  } else if (method == "isOurVpnRunning") {
    result.success(IsCoreRunning(host));
  } else if (method == "dnsPolicyState") {
    result.success(CurrentDnsRuleState(host));
  } else if (method == "queryVpnState") {
    const bool running = IsCoreRunning(host);
    // Queued now, delivered after the reply.
    if (running) EmitCoreEvent(host, "network_lost", "state query");
    result.success(running);
  } else if (method == "registeredBrowsers") {
    result.success(BrowserList(host.platform));
  } else if (method == "logPath") {
    result.success(LatestSessionLogPath(host).string());
  } else {
    result.notImplemented();
  }
}

void HandlePreferencesCall(CoreHost& host, const engine::MethodCall& call,
                           engine::MethodResult& result) {
  const bool read = call.method == "read";
  if (!read && call.method != "write") {
    result.notImplemented();
    return;
  }
  // No detail of a failure reaches the application.
  try {
    const std::filesystem::path path = AppDataDirectory(host.platform) / kPreferencesFile;
    if (read) {
      std::optional<std::string> document = ReadProtectedFile(host.platform, path);
      result.success(document ? Value(std::move(*document)) : Value());
      return;
    }
    if (!call.arguments.isString()) {
      result.error("bad_payload", "Expected settings document");
      return;
    }
    WriteProtectedFile(host.platform, path, call.arguments.as<std::string>());
    result.success();
  } catch (...) {
    result.error("secure_storage", "Windows protected settings unavailable");
  }
}

void RegisterCoreChannels(CoreHost& host, engine::BinaryMessenger& messenger,
                          RunnerWindow& window) {
  {
    std::lock_guard lock(host.state.coreMutex);
    host.state.window = &window;
  }
  SweepLeftoverDnsRule(host);
  StartNetworkMonitor(host, [&window] { window.PostSystemResume(); });

  engine::MethodChannel(messenger, std::string(kPreferencesChannel))
      .setMethodCallHandler(
          [&host](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            HandlePreferencesCall(host, call, *result);
          });
  engine::MethodChannel(messenger, std::string(kCoreChannel))
      .setMethodCallHandler(
          [&host](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            HandleCoreCall(host, call, *result);
          });
  engine::EventChannel(messenger, std::string(kEventsChannel))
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

void ShutdownCoreHost(CoreHost& host) {
  StopNetworkMonitor(host);
  StopCore(host);
  std::lock_guard lock(host.state.coreMutex);
  host.state.window = nullptr;
  host.state.pendingEvents.clear();
  host.state.eventSink.reset();
}

}  // namespace vx::host
