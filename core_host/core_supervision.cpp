#include "core_host/core_supervision.h"

#include <system_error>

#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "core_host/adapter_sweep.h"
#include "core_host/core_files.h"
#include "core_host/core_output_reader.h"
#include "core_host/data_folder.h"
#include "core_host/dns_policy.h"
#include "core_host/event_delivery.h"
#include "core_host/session_log.h"
#include "platform/console/console_log.h"

namespace vx::host {
namespace {

namespace events = contract::events;

constexpr std::string_view kNotBundled = "sing-box.exe not bundled at ";
constexpr std::string_view kAdapterMissing = "wintun.dll missing (required for tun inbound)";
constexpr std::string_view kPrepareFailed = "Could not prepare protected VPN configuration";
constexpr std::string_view kOutputPipeFailed = "CreatePipe failed";
constexpr std::string_view kInputPipeFailed = "Could not create protected configuration pipe";
constexpr std::string_view kOwnershipFailed = "Could not establish VPN process ownership";
constexpr std::string_view kCreateFailed = "CreateProcess failed err=";
constexpr std::string_view kBindFailed = "Could not bind VPN process ownership";
constexpr std::string_view kResumeFailed = "Could not resume VPN process";
constexpr std::string_view kDeliverFailed = "Could not deliver VPN configuration";
constexpr std::string_view kRuleInUse = "VPN is connected in another session on this computer";
constexpr std::string_view kRuleLockFailed = "Could not claim the VPN DNS rule";
// Failures the start has no text of its own for.
constexpr std::string_view kDataFolderFailed = "VPN data folder unavailable";
constexpr std::string_view kThreadFailed = "Could not start VPN supervision";
constexpr std::string_view kDataFolderMoved = "VPN data folder was replaced during the start";
constexpr std::string_view kDataFolderTooLong = "VPN data folder path is too long";

constexpr std::string_view kStaleConfiguration = "config.json";

// StopCore and JoinCoreThreads for a caller that already holds the supervision lock.
void StopInTurn(CoreHost& host);
void JoinThreadsInTurn(CoreHost& host);

// The failures that close the session log after their event, so that the event's line reaches
// the log. No core runs, so the rule's claim goes too.
bool FailThenCloseLog(CoreHost& host, std::string& failure, std::string_view text) {
  LetGoOfDnsRule(host);
  failure = std::string(text);
  EmitCoreEvent(host, events::kError, failure);
  CloseSessionLog(host);
  return false;
}

// A system call of the start that failed: its reason, read at once, in the session log and on the
// console; the event keeps its own text.
void LogSystemReason(CoreHost& host, std::string_view what) {
  const std::error_code reason = host.platform.processes.LastError();
  LogFailure(host, "[boot]", std::string(what) + ": " + platform::ErrorText(reason));
}

// The failures after which handles are held: the stop releases them (and closes the log) first.
bool StopThenFail(CoreHost& host, std::string& failure, std::string_view text) {
  failure = std::string(text);
  StopInTurn(host);
  EmitCoreEvent(host, events::kError, failure);
  return false;
}

// Inside the catch of a thread that could not be started: the reason, which an event's text does
// not carry, and what follows from it.
void LogThreadFailure(CoreHost& host, std::string_view thread, std::string_view consequence) {
  LogFailure(host, "[boot]",
             std::string(thread) + " could not be started (" + platform::CurrentExceptionText() +
                 "): " + std::string(consequence));
}

// Without its own handle, or its thread, the session reports no exit of its own; IsCoreRunning
// still tells the truth, so the start goes on, but never silently.
void StartExitWatcher(CoreHost& host) {
  CoreHostState& s = host.state;
  std::shared_ptr<platform::ProcessWaiter> watched = s.process->DuplicateForWaiting();
  if (!watched) {
    LogFailure(host, "[boot]",
               "exit watcher not started (no handle to wait on): an exit of the core is not "
               "reported");
    return;
  }
  try {
    s.exitWatcherThread = WorkerThread([&host, watched] { WatchCoreExit(host, watched); },
                                       [watched] { watched->CancelWait(); });
  } catch (const std::system_error&) {
    LogThreadFailure(host, "exit watcher", "an exit of the core is not reported");
  }
}

std::string YesNo(bool value) { return value ? "yes" : "no"; }

std::string AppOwnerReport(platform::ProcessInfo& info) {
  const std::optional<bool> inJob = info.IsInJob();
  std::string killOnClose = "unknown";
  if (inJob == false) {
    killOnClose = "no_job";
  } else if (inJob == true) {
    if (auto kills = info.JobKillsOnClose()) killOnClose = YesNo(*kills);
  }
  return "pid=" + std::to_string(info.CurrentProcessId()) +
         " parent=" + std::to_string(info.ParentProcessId()) +
         " in_job=" + (inJob ? YesNo(*inJob) : "unknown") + " job_kill_on_close=" + killOnClose +
         " console_processes=" + std::to_string(info.ConsoleProcessCount());
}

// A configuration file an earlier version left in the data folder must not stay readable there.
// What stood in the way is logged.
bool RemoveStaleConfiguration(CoreHost& host, platform::HeldFolder& dataFolder) {
  const std::string named =
      std::string(kStaleConfiguration) + " in the data folder " + PathText(dataFolder.Path());
  const std::optional<platform::PathKind> kind = dataFolder.Query(kStaleConfiguration);
  if (!kind) {
    LogFailure(host, "[boot]",
               named + " could not be looked at: " + platform::ErrorText(dataFolder.LastError()));
    return false;
  }
  if (*kind == platform::PathKind::Missing || dataFolder.Remove(kStaleConfiguration)) return true;
  LogFailure(host, "[boot]",
             named + " could not be removed: " + platform::ErrorText(dataFolder.LastError()));
  return false;
}

// Clears the running flag under its lock (see CoreHostState); true when this call cleared it.
bool EndRunning(CoreHost& host) {
  std::unique_lock lock(host.state.runningMutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    if (host.seams.endWaitsForLock) host.seams.endWaitsForLock();
    lock.lock();
  }
  return host.state.running.exchange(false);
}

struct ReleasedHandles {
  std::unique_ptr<platform::Process> process;
  std::shared_ptr<platform::PipeReader> outputRead;
  std::unique_ptr<platform::ChildPipeEnd> outputWrite;
  std::unique_ptr<platform::Job> job;
};

// Clears the handles under the core mutex; they close when the result goes, outside it (closing
// the job may wait a moment for the core to end).
ReleasedHandles ReleaseCoreHandles(CoreHostState& s) {
  std::lock_guard lock(s.coreMutex);
  ReleasedHandles released{std::move(s.process), std::move(s.outputRead), std::move(s.outputWrite),
                           std::move(s.job)};
  s.processId = 0;
  s.threadId = 0;
  return released;
}

// The pipes and the job of a start whose core was never made.
void DropUnlaunchedHandles(CoreHostState& s) {
  std::lock_guard lock(s.coreMutex);
  s.outputRead.reset();
  s.outputWrite.reset();
  s.job.reset();
}

// Outside the core mutex: closing the job waits a moment for its processes to end.
void CloseCoreJob(CoreHostState& s) {
  std::unique_ptr<platform::Job> job;
  {
    std::lock_guard lock(s.coreMutex);
    job = std::move(s.job);
  }
}

}  // namespace

bool WriteConfigToPipe(std::string_view configuration, platform::PipeWriter& writeEnd) {
  const bool written = writeEnd.WriteAll(configuration);
  writeEnd.Close();
  return written;
}

bool StartCore(CoreHost& host, std::string_view configuration, std::string& failure) {
  CoreHostState& s = host.state;
  std::lock_guard turn(s.supervisionMutex);
  if (s.running.load()) {
    failure = "already running";
    return false;
  }
  StopInTurn(host);

  std::shared_ptr<platform::HeldFolder> dataFolder;
  try {
    dataFolder = OpenDataFolder(host.platform);
  } catch (const std::exception& e) {
    // No session log is open yet: the reason goes to the console.
    const std::string why = std::string("data folder unavailable: ") + e.what();
    NoSessionLog(host, why);
    LogFailure(host, "[boot]", why);
    failure = std::string(kDataFolderFailed);
    EmitCoreEvent(host, events::kError, failure);
    return false;
  }
  // Held until the session's end: every file below it is reached from the folder checked here.
  OpenSessionLog(host, dataFolder);
  if (const std::optional<std::string> unpinned = DataFolderUnpinned(host)) {
    LogFailure(host, "[boot]",
               "data folder " + PathText(dataFolder->Path()) +
                   " cannot be kept from being emptied: nothing in it could be held open (" +
                   *unpinned + ")");
    return FailThenCloseLog(host, failure, kDataFolderFailed);
  }
  LogLine(host, "[app_owner]", AppOwnerReport(host.platform.processInfo));
  EmitCoreEvent(host, events::kStarting, "preparing protected configuration pipe");

  const std::filesystem::path corePath = ResolveCoreFile(host.platform, kCoreProgram);
  const std::filesystem::path adapterPath = ResolveCoreFile(host.platform, kAdapterLibrary);
  LogLine(host, "[boot]", "singbox=" + PathText(corePath));
  LogLine(host, "[boot]", "wintun=" + PathText(adapterPath));
  if (!CoreFileExists(host.platform, corePath)) {
    return FailThenCloseLog(host, failure, std::string(kNotBundled) + PathText(corePath));
  }
  if (!CoreFileExists(host.platform, adapterPath)) {
    return FailThenCloseLog(host, failure, kAdapterMissing);
  }

  switch (ClaimDnsRule(host)) {
    case platform::LockTake::kTaken:
      break;
    case platform::LockTake::kHeldElsewhere:
      return FailThenCloseLog(host, failure, kRuleInUse);
    case platform::LockTake::kBusy:
    case platform::LockTake::kFailed:
      return FailThenCloseLog(host, failure, kRuleLockFailed);
  }

  SweepAdaptersBeforeStart(host);

  if (!RemoveStaleConfiguration(host, *dataFolder)) {
    return FailThenCloseLog(host, failure, kPrepareFailed);
  }
  if (configuration.size() > contract::core::kMaxConfigurationBytes) {
    LogFailure(host, "[boot]",
               "the configuration has " + std::to_string(configuration.size()) +
                   " bytes, more than the " +
                   std::to_string(contract::core::kMaxConfigurationBytes) + " the core is given");
    return FailThenCloseLog(host, failure, kPrepareFailed);
  }

  platform::ProcessLauncher& processes = host.platform.processes;
  std::optional<platform::OutputPipe> output = processes.CreateOutputPipe();
  if (!output) {
    LogSystemReason(host, "the core's output pipe could not be made");
    return FailThenCloseLog(host, failure, kOutputPipeFailed);
  }
  {
    std::lock_guard lock(s.coreMutex);
    s.outputRead = std::move(output->read);
    s.outputWrite = std::move(output->write);
  }

  std::optional<platform::InputPipe> input = processes.CreateInputPipe();
  if (!input) {
    LogSystemReason(host, "the core's configuration pipe could not be made");
    return StopThenFail(host, failure, kInputPipeFailed);
  }

  std::unique_ptr<platform::Job> job = processes.CreateKillOnCloseJob();
  if (!job) {
    LogSystemReason(host, "the job that ends the core with the host could not be made");
    return StopThenFail(host, failure, kOwnershipFailed);
  }
  {
    std::lock_guard lock(s.coreMutex);
    s.job = std::move(job);
  }

  const platform::LaunchRequest request{corePath,
                                        {"run", "-c", "stdin", "-D", PathText(dataFolder->Path())},
                                        dataFolder->Path(),
                                        input->read.get(),
                                        s.outputWrite.get()};
  // The core opens its folder by path: it must still lead to the folder held and checked.
  switch (dataFolder->PathLeadsHere()) {
    case platform::PathLead::Here:
      break;
    case platform::PathLead::Elsewhere:
      DropUnlaunchedHandles(s);
      LogFailure(host, "[boot]",
                 "data folder " + PathText(dataFolder->Path()) +
                     " no longer leads to the folder that was checked: the core is not started");
      return FailThenCloseLog(host, failure, kDataFolderMoved);
    case platform::PathLead::TooLong:
      DropUnlaunchedHandles(s);
      LogFailure(host, "[boot]",
                 "data folder " + PathText(dataFolder->Path()) +
                     " has a longer path than the system lets a program's working folder have: "
                     "the core is not started");
      return FailThenCloseLog(host, failure, kDataFolderTooLong);
  }
  platform::LaunchResult launched = processes.CreateSuspended(request);
  if (!launched.process) {
    DropUnlaunchedHandles(s);
    return FailThenCloseLog(host, failure,
                            std::string(kCreateFailed) + std::to_string(launched.error));
  }
  {
    std::lock_guard lock(s.coreMutex);
    s.processId = launched.process->ProcessId();
    s.threadId = launched.process->ThreadId();
    s.process = std::move(launched.process);
  }
  input->read.reset();

  if (!s.job->Assign(*s.process)) {
    LogSystemReason(host, "the core could not be put in its job");
    return StopThenFail(host, failure, kBindFailed);
  }

  const CoreReaderSession session{host.generation.fetch_add(1) + 1, s.processId};
  s.running.store(true);
  {
    // Now only the core holds the write end: the pipe breaks when the core (and whatever it
    // started) has ended.
    std::lock_guard lock(s.coreMutex);
    s.outputWrite.reset();
  }
  EmitCoreEvent(host, events::kStarting, "pid=" + std::to_string(s.processId));

  try {
    s.readerThread =
        WorkerThread([&host, pipe = s.outputRead, session] { ReadCoreOutput(host, pipe, session); },
                     [pipe = s.outputRead] { pipe->Cancel(); });
  } catch (const std::system_error&) {
    LogThreadFailure(host, "output reader", "the start fails");
    return StopThenFail(host, failure, kThreadFailed);
  }
  StartExitWatcher(host);

  if (!s.process->Resume()) return StopThenFail(host, failure, kResumeFailed);

  bool written = false;
  WorkerThread writer;
  try {
    writer = WorkerThread(
        [&configuration, &written, writeEnd = input->write] {
          written = WriteConfigToPipe(configuration, *writeEnd);
        },
        [writeEnd = input->write] { writeEnd->Cancel(); });
  } catch (const std::system_error&) {
    LogThreadFailure(host, "configuration writer", "the start fails");
    return StopThenFail(host, failure, kThreadFailed);
  }
  if (writer.WaitFor(host.options.configurationWriteLimit)) {
    writer.Join();
    if (written) return true;
    return StopThenFail(host, failure, kDeliverFailed);
  }
  s.process->Terminate(1);
  writer.Cancel();
  writer.Join();
  return StopThenFail(host, failure, kDeliverFailed);
}

void StopCore(CoreHost& host) {
  std::lock_guard turn(host.state.supervisionMutex);
  StopInTurn(host);
}

void JoinCoreThreads(CoreHost& host) {
  std::lock_guard turn(host.state.supervisionMutex);
  JoinThreadsInTurn(host);
}

namespace {

void StopInTurn(CoreHost& host) {
  CoreHostState& s = host.state;
  const bool had = s.process != nullptr;
  EndRunning(host);
  RemoveDnsPolicy(host, "stop");
  if (had) {
    EmitCoreEvent(host, events::kStopping, "");
    s.process->Terminate(0);
    if (s.process->WaitForExit(host.options.coreExitLimit)) {
      // Whatever the core started ends with its job now, so that a program still holding the
      // output pipe does not keep the reader waiting for the drain limit.
      CloseCoreJob(s);
      JoinThreadsInTurn(host);
    } else {
      LogLine(host, "[stop]",
              "core did not exit within " +
                  std::to_string(host.options.coreExitLimit.count() / 1000) +
                  "s; handing it to the job object and releasing the UI");
      // Told to give up rather than let go: a thread left running could outlive the host.
      s.readerThread.Cancel();
      s.exitWatcherThread.Cancel();
      s.readerThread.Join();
      s.exitWatcherThread.Join();
      ReleaseCoreHandles(s).job.reset();  // the kill-on-close limit ends the core
    }
  } else {
    JoinThreadsInTurn(host);
  }
  ReleaseCoreHandles(s);
  if (had) EmitCoreEvent(host, events::kIdle, "");
  CloseSessionLog(host);
}

void JoinThreadsInTurn(CoreHost& host) {
  for (WorkerThread* thread : {&host.state.readerThread, &host.state.exitWatcherThread}) {
    if (!thread->joinable()) continue;
    if (!thread->WaitFor(host.options.outputDrainLimit)) thread->Cancel();
    thread->Join();
  }
}

}  // namespace

bool IsCoreRunning(CoreHost& host) {
  std::lock_guard lock(host.state.coreMutex);
  if (!host.state.running.load() || !host.state.process) return false;
  return host.state.process->ExitCode() == platform::kStillActive;
}

void WatchCoreExit(CoreHost& host, std::shared_ptr<platform::ProcessWaiter> process) {
  if (!process->WaitForExit(platform::kWaitForever)) return;
  const std::optional<std::uint32_t> code = process->ExitCode();
  if (!EndRunning(host)) return;
  RemoveDnsPolicy(host, "core exited");
  // An exit whose code was not seen is no clean one, and is told as what it is.
  EmitCoreEvent(host, code == 0u ? events::kIdle : events::kError,
                "sing-box exited code=" + (code ? std::to_string(*code) : std::string("unknown")));
  EmitCoreEvent(host, events::kNetworkLost, events::kStateQueryMessage);
}

}  // namespace vx::host
