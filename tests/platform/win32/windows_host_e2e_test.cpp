// The real host code over the Win32 services and the real channels, against the stand-in core
// started as a Windows child process in a kill-on-close job.

#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <functional>
#include <map>

#include "contract/core_channel.h"
#include "contract/events_channel.h"
#include "contract/preferences_channel.h"
#include "core_host/dns_policy.h"
#include "core_host/dns_policy_keys.h"
#include "core_host/session_log.h"
#include "platform/console/console_log.h"
#include "platform/shell_folders/windows_shell_folders.h"
#include "platform/win32api/unique_handle.h"
#include "platform/win32api/wide_text.h"
#include "tests/support/eventually.h"
#include "tests/support/win32/folder_link.h"
#include "tests/support/win32/win32_core_world.h"

namespace vx::host {
namespace {

using namespace std::chrono_literals;
namespace core = contract::core;
namespace preferences = contract::preferences;
using engine::MethodOutcome;
using engine::Value;
using test::Win32CoreWorld;

// Transcript entries are compared as whole strings, in the form "event:", state, slash, detail. An
// event without a detail still ends in the slash, as "event:idle/" does.
const std::string kPrepare = "event:starting/preparing protected configuration pipe";
const std::string kRunning = "event:running/sing-box up";
constexpr auto kBound = 10s;
constexpr auto HKLM = platform::RegistryRoot::LocalMachine;

// Reads the whole file again on each try, because another process fills it and its text may come
// later than the event a test has just waited for. False means the text was not there within
// kBound.
bool FileHasText(const std::filesystem::path& file, const std::string& text) {
  return test::eventually([&] { return test::ReadAll(file).find(text) != std::string::npos; },
                          kBound);
}

// A pid that cannot be opened counts as gone. One that can be opened may belong to a process that
// is still ending, or that has ended while someone holds a handle to it, so the handle is waited
// on for up to 10 seconds.
bool ProcessGone(DWORD pid) {
  platform::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
  return !process || ::WaitForSingleObject(process.get(), 10000) == WAIT_OBJECT_0;
}

// The pid differs in each run, so tests take the entry that was really sent and put it into the
// transcript they expect. Without such an entry the result is empty, which matches no real entry
// and makes the comparison fail.
std::string PidEntryOf(const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    if (entry.rfind("event:starting/pid=", 0) == 0) return entry;
  }
  return "";
}

TEST(WindowsHostEndToEnd, StartRunAndStopWithTheDnsRuleInTheRegistry) {
  // Another program's semaphore, kept at 0, under the name a lock of a named object would have:
  // it decides nothing.
  const platform::UniqueHandle squatter(
      ::CreateSemaphoreW(nullptr, 0, 1, L"Global\\Veltrix.DnsRule.v1"));
  ASSERT_TRUE(squatter) << "error " << ::GetLastError();
  Win32CoreWorld world;
  // The address given to this adapter is the one expected first in the DNS rule further down.
  world.adapters.SetAdapters(
      {platform::NetworkAdapter{"Veltrix", {*platform::IpAddress::Parse("10.0.0.1")}}});
  // The result is an error, so false means the folder was made. It has to exist before the marker
  // file can be written, and the marker has to be there before the start, since the tests that
  // read the core's log all write it first.
  ASSERT_FALSE(world.files.EnsurePrivateDirectory(world.DataFolder()));
  test::WriteAll(world.DataFolder() / "core-diagnostics.on", "");
  // The start line arrives cut in two, "sing-box sta" and then "rted (0.01s)" 30 ms later, so
  // reaching kRunning shows that a line split between writes is still recognised.
  const std::string configuration = Win32CoreWorld::Configuration(
      R"([{"fill": 70000}, {"print": ""}, {"write": "INFO[0000] sing-box sta"}, {"sleep_ms": 30},
          {"write": "rted (0.01s)\n"}, {"echo_config": true}])");

  const MethodOutcome started = world.app.Call(core::kStart, configuration);
  ASSERT_TRUE(started.ok()) << started.error.message;
  ASSERT_TRUE(world.app.WaitFor(kRunning));
  const std::string pid = PidEntryOf(world.app.Transcript());
  ASSERT_FALSE(pid.empty());
  // Equality with the whole transcript checks the order too, and that nothing else was sent
  // between the reply and the running event.
  EXPECT_EQ(world.app.Transcript(), (std::vector<std::string>{"reply:start", kPrepare, pid, kRunning}));
  EXPECT_EQ(world.app.Call(core::kIsOurVpnRunning).value, Value(true));
  EXPECT_TRUE(FileHasText(world.core.state.coreLogPath,
                          "fake-core config bytes=" + std::to_string(configuration.size()) +
                              " sha256=" + fake_core::Sha256Hex(configuration)))
      << "the configuration crossed the pipe byte for byte";

  // The DNS worker writes the volatile rule into the system registry.
  const DnsPolicyKeys keys;
  // The rule is written by a worker and may come after the running event, so its state is polled.
  // The registry is read only once the state says installed.
  ASSERT_TRUE(test::eventually(
      [&] { return world.app.Call(core::kDnsPolicyState).value == Value(std::string(core::kDnsRuleInstalled)); },
      kBound));
  EXPECT_EQ(world.registry.GetValue(HKLM, keys.RuleKeyPath(), "GenericDNSServers"),
            platform::StringValue("10.0.0.1;1.1.1.1"));
  EXPECT_EQ(world.registry.GetValue(HKLM, keys.RuleKeyPath(), "Name"),
            platform::MultiStringValue({"."}));

  // Marks the transcript's length before the stop, so that the wait and the comparison below see
  // only what the stop itself caused.
  const std::size_t from = world.app.Transcript().size();
  EXPECT_EQ(world.app.Call(core::kStop).value, Value(true));
  ASSERT_TRUE(world.app.WaitFor("event:idle/", from));
  EXPECT_EQ(world.app.TranscriptSince(from),
            (std::vector<std::string>{"reply:stop", "event:stopping/", "event:idle/"}));
  EXPECT_EQ(world.registry.GetValue(HKLM, keys.RuleKeyPath(), "Name"), std::nullopt)
      << "the rule went with the session";
  // The digits follow the first equals sign: "event:starting/pid=1234" gives 1234.
  EXPECT_TRUE(ProcessGone(std::stoul(pid.substr(pid.find('=') + 1))));
}

TEST(WindowsHostEndToEnd, FourMebibytesArriveByteExactAndOneMoreIsRefused) {
  Win32CoreWorld world;
  ASSERT_FALSE(world.files.EnsurePrivateDirectory(world.DataFolder()));
  test::WriteAll(world.DataFolder() / "core-diagnostics.on", "");
  // The padding goes where the real core takes any text.
  const std::string head = R"({"$schema":")";
  const std::string tail = R"(","fake_core":{"steps":[{"start_line": true}, {"echo_config": true}]}})";
  // Head and tail take 12 + 70 = 82 bytes, so 4194304 - 82 = 4194222 letters of padding bring the
  // text to exactly the limit. Deriving the padding from the sizes keeps this true when either
  // part is edited.
  const std::string configuration =
      head + std::string(core::kMaxConfigurationBytes - head.size() - tail.size(), 'p') + tail;
  ASSERT_TRUE(world.app.Call(core::kStart, configuration).ok());
  EXPECT_TRUE(FileHasText(world.core.state.coreLogPath,
                          "fake-core config bytes=4194304 sha256=" + fake_core::Sha256Hex(configuration)));
  // The session is stopped first, so that the second start is not judged while one is running. The
  // added space makes 4194305 bytes and leaves the JSON valid, so the size is the only thing that
  // changed.
  world.app.Call(core::kStop);
  const MethodOutcome refused = world.app.Call(core::kStart, configuration + " ");
  EXPECT_EQ(refused.error.code, core::kStartFailed);
}

// What the application sees for each way a Windows core can end.
TEST(WindowsHostEndToEnd, ExitsAndCrashes) {
  struct Row {
    std::string steps;
    std::vector<std::string> events;  // after the prepare and pid events
  };
  // The code of the crash is the Windows status for an access violation, 0xC0000005, printed
  // unsigned: 3221225472 + 5 = 3221225477. The fatal line is a different kind of end: it is
  // reported by its own message, with no exit code and no network_lost after it.
  const std::vector<Row> rows = {
      {R"([{"exit": 0}])", {"event:idle/sing-box exited code=0", "event:network_lost/state query"}},
      {R"([{"exit": 3}])", {"event:error/sing-box exited code=3", "event:network_lost/state query"}},
      {R"([{"crash": "SIGSEGV"}])",
       {"event:error/sing-box exited code=3221225477", "event:network_lost/state query"}},
      {R"([{"print": "FATAL[0000] start service: initialize inbound: denied"}])",
       {"event:error/VPN core reported a fatal error"}},
  };
  for (const Row& row : rows) {
    // A new world for each row, so that no transcript carries entries of the row before.
    Win32CoreWorld world;
    ASSERT_TRUE(world.app.Call(core::kStart, Win32CoreWorld::Configuration(row.steps)).ok()) << row.steps;
    // The last event of the row is awaited, since the end of the core is noticed some time after
    // the start has been answered.
    ASSERT_TRUE(world.app.WaitFor(row.events.back())) << row.steps;
    // The status reply closes the transcript: an extra event that came before it would stand
    // between the row's events and "reply:status" and break the comparison.
    world.app.Call(core::kStatus);
    std::vector<std::string> expected = {"reply:start", kPrepare, PidEntryOf(world.app.Transcript())};
    expected.insert(expected.end(), row.events.begin(), row.events.end());
    expected.push_back("reply:status");
    EXPECT_EQ(world.app.Transcript(), expected) << row.steps;
  }
}

// A core that does not take its configuration: the host gives up on the pipe within its limit.
TEST(WindowsHostEndToEnd, AConfigurationTheCoreDoesNotTakeIsReported) {
  // The steps are empty and 1 << 20 = 1048576 spaces follow, which JSON allows after a document.
  // The size matters because a small text could fit into the pipe's buffer and count as delivered
  // though nobody reads it.
  const std::string megabyte = Win32CoreWorld::Configuration("[]") + std::string(1 << 20, ' ');
  // Two ways of not taking the input: the core leaves the pipe unread, or closes its end. Both
  // must come out as the same error.
  for (const std::string scenario : {R"({"read_input": false, "steps": []})",
                                     R"({"read_input": false, "steps": [{"close_input": true}]})"}) {
    HostOptions options{"1.1.1.1"};
    // A short limit keeps the test quick. The bound of 8 seconds checked below is much wider, as
    // it covers the whole start call with its clean-up and not the write alone.
    options.configurationWriteLimit = 300ms;
    Win32CoreWorld world(options);
    ASSERT_FALSE(world.files.EnsurePrivateDirectory(world.DataFolder()));
    // The steps come from a file here and not from the configuration, because a core that does not
    // read its input could not learn from it what to do. The file has to be in place before the
    // start.
    test::WriteAll(world.DataFolder() / "fake-core-scenario.json", scenario);
    const auto before = std::chrono::steady_clock::now();
    const MethodOutcome outcome = world.app.Call(core::kStart, megabyte);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 8s) << scenario;
    EXPECT_EQ(outcome.error.code, core::kStartFailed) << scenario;
    EXPECT_EQ(outcome.error.message, "Could not deliver VPN configuration") << scenario;
    // The failure is told twice, as the error of the call and as an event, so an application that
    // only listens to events learns of it too.
    ASSERT_TRUE(world.app.WaitFor("event:error/Could not deliver VPN configuration")) << scenario;
    EXPECT_EQ(world.app.Call(core::kIsOurVpnRunning).value, Value(false));
  }
}

TEST(WindowsHostEndToEnd, TheStopEndsTheCoresChildrenThroughTheJob) {
  HostOptions options{"1.1.1.1"};
  // Shortened because the child started below can outlive the core and keep its output open; the
  // stop should not wait long for the output to end.
  options.outputDrainLimit = 200ms;
  Win32CoreWorld world(options);
  ASSERT_TRUE(world.app
                  .Call(core::kStart, Win32CoreWorld::Configuration(
                                          R"([{"spawn_holder": 60000}, {"start_line": true}])"))
                  .ok());
  ASSERT_TRUE(world.app.WaitFor(kRunning));
  const auto pidFile = world.DataFolder() / "fake-core-holder.pid";
  // The newline comes after the digits, so waiting for it makes sure that the number is complete
  // before it is parsed. The file may otherwise be found empty or half written.
  ASSERT_TRUE(FileHasText(pidFile, "\n"));
  const DWORD holder = std::stoul(test::ReadAll(pidFile));

  // The clock covers the stop alone. Waiting for the holder to end comes after it and has its own
  // limit in ProcessGone.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(world.app.Call(core::kStop).value, Value(true));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 8s) << "the stop is bounded";
  EXPECT_TRUE(ProcessGone(holder)) << "the job ended the core's child too";

  // The first session's running event is still in the transcript and would satisfy the wait at
  // once, so only entries from here on count. The second start shows that the host can be used
  // again after the job has ended.
  const std::size_t from = world.app.Transcript().size();
  ASSERT_TRUE(world.app.Call(core::kStart, Win32CoreWorld::Configuration(R"([{"start_line": true}])")).ok());
  EXPECT_TRUE(world.app.WaitFor(kRunning, from));
}

// The elevated host writes no file into a folder that a linked "logs" names; the start goes on.
TEST(WindowsHostEndToEnd, AStartWhoseLogsFolderIsALinkGoesOnWithoutALog) {
  Win32CoreWorld world;
  const auto logs = world.DataFolder() / "logs";
  const auto other = world.temp / "other";
  ASSERT_FALSE(world.files.EnsurePrivateDirectory(world.DataFolder()));
  ASSERT_FALSE(world.files.EnsurePrivateDirectory(other));
  // The helper returns the reason a link could not be made, or an empty text on success. Where
  // links cannot be made there is nothing to test, so the test is skipped and not failed.
  if (const std::string failed = test::MakeFolderLink(logs, other); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  test::WriteAll(world.DataFolder() / "core-diagnostics.on", "");
  // The capture has to begin before the start, since the message about the log is written during
  // it.
  platform::ConsoleCapture console;

  ASSERT_TRUE(world.app.Call(core::kStart, Win32CoreWorld::Configuration(R"([{"start_line": true}])")).ok());
  ASSERT_TRUE(world.app.WaitFor(kRunning));
  EXPECT_EQ(world.app.Call(core::kStop).value, Value(true));
  // Neither a log nor anything else was made through the link.
  EXPECT_TRUE(std::filesystem::is_empty(other));
  // The path is taken as UTF-8 and its char8_t units are copied into plain chars, because the
  // expected message is a plain string.
  const std::u8string logsText = logs.u8string();
  EXPECT_EQ(console.MessagesOf("[diagnostic]"),
            std::vector<std::string>{"no log for this start: " +
                                     std::string(logsText.begin(), logsText.end()) +
                                     " cannot be made a private folder (it is a link)"});
}

// While a session runs its data folder is never empty, so it cannot be made a mount point in
// place: its logs folder, or, when "logs" is a link, the host's own file in it, can be neither
// moved nor removed, also once everything else that can go has gone.
TEST(WindowsHostEndToEnd, ASessionsDataFolderCannotBeEmptiedWhileItRuns) {
  // The plain folder comes first on purpose of order: a skip in the second round ends the whole
  // test, and by then the first round has been checked.
  for (const bool logsLink : {false, true}) {
    SCOPED_TRACE(logsLink ? "logs is a link" : "logs is a folder");
    Win32CoreWorld world;
    const auto data = world.DataFolder();
    const auto logs = data / "logs";
    const auto aside = world.temp / "aside";
    ASSERT_FALSE(world.files.EnsurePrivateDirectory(data));
    ASSERT_FALSE(world.files.EnsurePrivateDirectory(aside));
    if (logsLink) {
      ASSERT_FALSE(world.files.EnsurePrivateDirectory(world.temp / "other"));
      if (const std::string failed = test::MakeFolderLink(logs, world.temp / "other");
          !failed.empty()) {
        GTEST_SKIP() << failed;
      }
    }
    ASSERT_TRUE(
        world.app.Call(core::kStart, Win32CoreWorld::Configuration(R"([{"start_line": true}])"))
            .ok());
    ASSERT_TRUE(world.app.WaitFor(kRunning));

    // What another program of the user can take out of the folder goes: the open log, the link.
    if (logsLink) {
      EXPECT_TRUE(test::RemoveFolderLink(logs));
    } else {
      for (const auto& entry : std::filesystem::directory_iterator(logs)) {
        // With no flags this is a plain rename that overwrites nothing. Windows renames a file
        // that is open elsewhere only if every handle to it shares delete access, so success here
        // also shows how the session's files are held.
        EXPECT_TRUE(::MoveFileExW(entry.path().wstring().c_str(),
                                  (aside / entry.path().filename()).wstring().c_str(), 0))
            << entry.path();
      }
    }
    // What keeps the data folder from being empty depends on the round: the host's own file when
    // "logs" is a link, otherwise the logs folder itself.
    const auto pin = logsLink ? data / "session.pin" : logs;
    const std::wstring pinName = pin.wstring();
    // The pin has to exist now, or the refusals below would only show that there was nothing to
    // move or remove.
    ASSERT_NE(::GetFileAttributesW(pinName.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(::MoveFileExW(pinName.c_str(), (aside / "pin").wstring().c_str(), 0));
    // Each kind needs its own call: DeleteFileW does not remove folders, and RemoveDirectoryW does
    // not remove files.
    EXPECT_FALSE(logsLink ? ::DeleteFileW(pinName.c_str()) : ::RemoveDirectoryW(pinName.c_str()));
    // RemoveDirectoryW takes only an empty folder, so the pin inside is enough to make it fail.
    EXPECT_FALSE(::RemoveDirectoryW(data.wstring().c_str()));
    EXPECT_NE(::GetFileAttributesW(pinName.c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(world.app.Call(core::kStop).value, Value(true));
    // After the stop the two pins differ: the host removes its own file, but the logs folder stays
    // and is merely free again. The removal below also needs that folder empty, which it is
    // because its files were moved aside above.
    if (logsLink) {
      EXPECT_EQ(::GetFileAttributesW(pinName.c_str()), INVALID_FILE_ATTRIBUTES)
          << "removed at the session's end";
    } else {
      EXPECT_TRUE(::RemoveDirectoryW(pinName.c_str())) << "let go at the session's end";
    }
  }
}

TEST(WindowsHostEndToEnd, SettingsRoundTripThroughDpapiInTheDataFolder) {
  Win32CoreWorld world;
  const std::string document = R"({"session":"secret-token","locale":"ru"})";
  // Before the first write there is no stored document, and the read answers with an empty value
  // and not with an error.
  ASSERT_EQ(world.app.Call(preferences::kRead, {}, preferences::kChannel).value, Value());
  ASSERT_TRUE(world.app.Call(preferences::kWrite, Value(document), preferences::kChannel).ok());
  EXPECT_EQ(world.app.Call(preferences::kRead, {}, preferences::kChannel).value, Value(document));

  const std::string sealed = test::ReadAll(world.DataFolder() / "preferences.dpapi");
  EXPECT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.find("secret-token"), std::string::npos) << "never stored in clear";
  // Unprotecting the file's whole content gives back the document, so no header or other text of
  // the host's surrounds the blob.
  EXPECT_EQ(world.dataProtection.Unprotect(sealed), document) << "one DPAPI blob";

  // Half a blob cannot be unprotected. The read must then report an error: an empty value, as for
  // a first start, would hide that settings were lost.
  test::WriteAll(world.DataFolder() / "preferences.dpapi", sealed.substr(0, sealed.size() / 2));
  EXPECT_EQ(world.app.Call(preferences::kRead, {}, preferences::kChannel).error.code,
            preferences::kSecureStorage);
}

// A user whose folders have a name beyond the ANSI code page: the core gets its data folder
// whole, and the log path and every line name it in UTF-8.
TEST(WindowsHostEndToEnd, ADataFolderBeyondTheAnsiCodePageReachesTheCoreWhole) {
  Win32CoreWorld world;
  const std::filesystem::path local = world.temp.path() / L"Иван" / L"Локальные";
  // Set before the first call, so that the start finds its data folder under the new name. The
  // folder and the marker file below are made at the same place.
  world.shellFolders.localAppData = local;
  const std::u8string folder = (local / "Veltrix").u8string();
  const std::string folderText(folder.begin(), folder.end());

  ASSERT_FALSE(world.files.EnsurePrivateDirectory(local / "Veltrix"));
  test::WriteAll(local / "Veltrix" / "core-diagnostics.on", "");

  ASSERT_TRUE(
      world.app.Call(core::kStart, Win32CoreWorld::Configuration(R"([{"start_line": true}])")).ok());
  ASSERT_TRUE(world.app.WaitFor(kRunning)) << ::testing::PrintToString(world.app.Transcript());
  const Value logPath = world.app.Call(core::kLogPath).value;
  ASSERT_TRUE(logPath.isString()) << ::testing::PrintToString(world.app.Transcript());
  // Searching backwards from position 0 can match only at the very beginning, so this asks whether
  // the path starts with the data folder, byte for byte in UTF-8.
  EXPECT_EQ(logPath.as<std::string>().rfind(folderText + "\\logs\\", 0), 0u)
      << logPath.as<std::string>();
  EXPECT_TRUE(std::filesystem::exists(local / "Veltrix" / "logs"));
  EXPECT_EQ(world.app.Call(core::kStop).value, Value(true));
}

// Gives the path in UTF-8 whatever the system's code page is. The char8_t units are copied one by
// one, since a u8string does not convert to a plain string.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The folder's DACL in SDDL, with its protection; empty when it cannot be read.
std::wstring DaclText(const std::filesystem::path& folder) {
  // Windows allocates both the descriptor and the SDDL text, and both have to be released with
  // LocalFree. The text is copied into the result before its release.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(folder.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"";
  }
  wchar_t* text = nullptr;
  std::wstring dacl;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    dacl = text;
    ::LocalFree(text);
  }
  ::LocalFree(descriptor);
  return dacl;
}

// Where the folder behind the handle lies, in the long form.
std::wstring FolderOf(void* handle) {
  std::wstring name(32768, L'\0');
  const DWORD length =
      ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()), 0);
  // On success the length excludes the closing null and is below the buffer's size. A failure
  // gives 0, and a buffer that is too small gives the size needed, which is not below it; both end
  // as an empty name.
  name.resize(length < name.size() ? length : 0);
  return name;
}

// Owners are written as SID strings, the form in which the ownerOf function below hands them back.
constexpr wchar_t kTrustedInstaller[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr wchar_t kAdministrators[] = L"S-1-5-32-544";
constexpr const char* kNotOwn = ": it is not the user's own folder, so nothing is made in it";

// The elevated host makes its data folder only inside a folder the user's own account owns, as
// the user could have made it; in any other it makes and changes nothing, and the start says
// why. Wine keeps no owner but the user's: the owners a Windows machine has are put in place of
// its answer.
TEST(WindowsHostEndToEnd, TheDataFolderIsMadeOnlyInsideAFolderOfTheUsersOwn) {
  // Real folders of this machine, asked for once. The lambdas in the table refer to them, so they
  // have to outlive it.
  platform::WindowsShellFolders shell;
  const std::filesystem::path system = *shell.WindowsFolder() / "System32";
  const std::filesystem::path profile = *shell.LocalAppDataFolder();
  struct Case {
    const char* name;
    // The folders are functions of the temporary folder because each case gets a world of its own,
    // whose path is not known until the loop creates it.
    std::function<std::filesystem::path(const std::filesystem::path&)> local;
    std::function<std::filesystem::path(const std::filesystem::path&)> temp;
    // The folder each owner holds; the rest are the user's.
    std::function<std::map<std::wstring, std::wstring>(const std::filesystem::path&)> owners;
    std::string reason;  // empty: a data folder, and the core runs in it
    bool linked = false;  // "linked" in the temporary folder leads to "moved", where "Local" is
  };
  // The expected reasons show the order of the choice. A folder that exists but has another owner
  // ends it, though "tmp" would be the user's own, so one folder is named. Only a missing folder
  // leads on to the temporary one, and then the reason names both.
  const Case cases[] = {
      {"a system folder", [&](const std::filesystem::path&) { return system; },
       [](const std::filesystem::path& t) { return t / "tmp"; },
       [&](const std::filesystem::path&) {
         return std::map<std::wstring, std::wstring>{{system.wstring(), kTrustedInstaller}};
       },
       Utf8(system) + kNotOwn},
      {"a folder of the Administrators",
       [](const std::filesystem::path& t) { return t / "admins"; },
       [](const std::filesystem::path& t) { return t / "tmp"; },
       [](const std::filesystem::path& t) {
         return std::map<std::wstring, std::wstring>{{(t / "admins").wstring(), kAdministrators}};
       },
       "<temp>\\admins" + std::string(kNotOwn)},
      {"a missing folder with TMP elsewhere",
       [](const std::filesystem::path& t) { return t / "missing"; },
       [](const std::filesystem::path& t) { return t / "elsewhere"; },
       [](const std::filesystem::path& t) {
         return std::map<std::wstring, std::wstring>{
             {(t / "elsewhere").wstring(), kAdministrators}};
       },
       "<temp>\\missing: it does not exist; <temp>\\elsewhere" + std::string(kNotOwn)},
      {"the normal profile folder", [&](const std::filesystem::path&) { return profile; },
       [](const std::filesystem::path& t) { return t / "tmp"; },
       [](const std::filesystem::path&) { return std::map<std::wstring, std::wstring>{}; }, ""},
      // The user's own link on the way, as to a profile moved to another drive: followed, and the
      // folder made where it leads.
      {"a profile folder behind the user's link",
       [](const std::filesystem::path& t) { return t / "linked" / "Local"; },
       [](const std::filesystem::path& t) { return t / "tmp"; },
       [](const std::filesystem::path&) { return std::map<std::wstring, std::wstring>{}; }, "",
       true},
      {"a profile folder that is the user's link",
       [](const std::filesystem::path& t) { return t / "linked"; },
       [](const std::filesystem::path& t) { return t / "tmp"; },
       [](const std::filesystem::path&) { return std::map<std::wstring, std::wstring>{}; }, "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Win32CoreWorld world;
    // The folders are made for every case, used or not. "missing" is left out here, as its case
    // depends on its absence.
    for (const char* folder : {"admins", "elsewhere", "tmp"}) {
      std::filesystem::create_directory(world.temp / folder);
    }
    if (c.linked) {
      std::filesystem::create_directories(world.temp / "moved" / "Local");
      if (const std::string failed = test::MakeFolderLink(world.temp / "linked", world.temp / "moved");
          !failed.empty()) {
        // A link that cannot be made fails this case only, and the loop goes on with the others.
        ADD_FAILURE() << failed;
        continue;
      }
    }
    const std::filesystem::path local = c.local(world.temp.path());
    const std::filesystem::path temp = c.temp(world.temp.path());
    world.shellFolders.localAppData = local;
    world.shellFolders.temp = temp;
    std::map<std::wstring, std::wstring> owners;
    // The keys are brought into the long form, because they are compared with the names FolderOf
    // reads from open handles.
    for (const auto& [folder, owner] : c.owners(world.temp.path()))
      owners[platform::LongPath(folder)] = owner;
    // The map is captured by value: the world is declared before it and so is destroyed after it,
    // and a reference in this function would then outlive the map.
    world.ownerOf = [owners](void* handle) -> std::optional<std::wstring> {
      const std::wstring there = FolderOf(handle);
      for (const auto& [folder, owner] : owners) {
        // Windows paths ignore case, hence the TRUE. A folder that is not in the map falls through
        // to its real owner, so a case lists only the owners it changes.
        if (::CompareStringOrdinal(there.c_str(), -1, folder.c_str(), -1, TRUE) == CSTR_EQUAL) {
          return owner;
        }
      }
      return platform::OwnerSidText(handle);
    };
    // Taken before the start, to be compared after a refusal. For a missing folder the text is
    // empty both times, so the comparison holds there too.
    const std::wstring localDacl = DaclText(local);
    const std::wstring tempDacl = DaclText(temp);
    platform::ConsoleCapture console;

    const MethodOutcome started =
        world.app.Call(core::kStart, Win32CoreWorld::Configuration(R"([{"start_line": true}])"));
    if (c.reason.empty()) {
      EXPECT_TRUE(started.ok()) << started.error.message;
      if (started.ok()) {
        EXPECT_TRUE(world.app.WaitFor(kRunning));
        EXPECT_EQ(world.app.Call(core::kStop).value, Value(true));
      }
      EXPECT_TRUE(std::filesystem::is_directory(local / "Veltrix"));
      if (c.linked) {
        // The folder is looked for at the link's target as well: "linked\Local" has to lead to
        // "moved\Local\Veltrix", and "linked" itself to "moved\Veltrix".
        const std::filesystem::path moved = world.temp / "moved";
        EXPECT_TRUE(std::filesystem::is_directory(
            (local.filename() == "Local" ? moved / "Local" : moved) / "Veltrix"));
        EXPECT_TRUE(test::RemoveFolderLink(world.temp / "linked"));
      }
      continue;
    }
    // The application gets only this short message. The folder and the reason go to the console.
    EXPECT_EQ(started.error.message, "VPN data folder unavailable");
    std::string reason = c.reason;
    // One reason holds the placeholder twice, so the loop replaces until none is left; 6 is the
    // length of "<temp>". It comes to an end because a Windows path cannot contain angle brackets.
    for (std::size_t at; (at = reason.find("<temp>")) != std::string::npos;) {
      reason.replace(at, 6, Utf8(world.temp.path()));
    }
    EXPECT_EQ(console.MessagesOf("[boot]"),
              std::vector<std::string>{"data folder unavailable: " + reason});
    // Nothing made or changed, wherever either folder pointed.
    for (const auto& folder : {local, temp}) {
      EXPECT_FALSE(std::filesystem::exists(folder / "Veltrix")) << folder;
    }
    EXPECT_EQ(DaclText(local), localDacl);
    EXPECT_EQ(DaclText(temp), tempDacl);
    // Compared as a string_view, since == on two char pointers would compare addresses. In this
    // case the folder itself must stay missing too, and not only "Veltrix" inside it.
    if (std::string_view(c.name) == "a missing folder with TMP elsewhere") {
      EXPECT_FALSE(std::filesystem::exists(local)) << "made on the way";
    }
  }
}

// A start that cannot go on names what stood in its way and the system's reason.
TEST(WindowsHostEndToEnd, AStartThatCannotGoOnSaysWhatStoodInItsWay) {
  struct Case {
    const char* name;
    // Arranges the way for the data folder it is given; what it returns is held until the start.
    std::function<platform::UniqueHandle(Win32CoreWorld&)> arrange;
    // The error message the application gets; the line below it is what the console shows for the
    // same failure.
    std::string failure;
    std::string line;  // "<data>" stands for the data folder
  };
  const Case cases[] = {
      {"a config.json another program keeps open",
       [](Win32CoreWorld& w) {
         test::WriteAll(w.DataFolder() / "config.json", "{}");
         // The handle shares reading and writing but not deletion, so as long as it is open,
         // removing the file fails with a sharing violation.
         return platform::UniqueHandle(::CreateFileW(
             (w.DataFolder() / "config.json").wstring().c_str(), GENERIC_READ,
             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
       },
       "Could not prepare protected VPN configuration",
       "config.json in the data folder <data> could not be removed: " +
           platform::ErrorText({ERROR_SHARING_VIOLATION, std::system_category()})},
      {"a data folder longer than a working folder may be",
       [](Win32CoreWorld& w) {
         std::filesystem::path local = w.temp / "local";
         // Lengthens the last part of the path until the data folder has MAX_PATH - 1 = 259
         // characters: if it had 60, 199 letters are added. A working folder also needs a closing
         // backslash and a null, and 259 + 2 = 261 is more than 260.
         local += std::wstring(MAX_PATH - 1 - (local / "Veltrix").wstring().size(), L'l');
         w.shellFolders.localAppData = local;
         std::filesystem::create_directory(local);
         return platform::UniqueHandle();
       },
       "VPN data folder path is too long",
       "data folder <data> has a longer path than the system lets a program's working folder "
       "have: the core is not started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Win32CoreWorld world;
    ASSERT_FALSE(world.files.EnsurePrivateDirectory(world.DataFolder()));
    // Kept in a variable to the end of the round. A discarded result would close the handle before
    // the start and let the file be removed.
    const platform::UniqueHandle held = c.arrange(world);
    // Asked for again after the arrangement, because the second case moves the local folder.
    const std::filesystem::path data = *world.shellFolders.localAppData / "Veltrix";
    platform::ConsoleCapture console;
    const MethodOutcome started =
        world.app.Call(core::kStart, Win32CoreWorld::Configuration(R"([{"start_line": true}])"));
    EXPECT_EQ(started.error.message, c.failure);
    std::string line = c.line;
    line.replace(line.find("<data>"), 6, Utf8(data));
    EXPECT_EQ(console.MessagesOf("[boot]"), std::vector<std::string>{line});
  }
}

// A link another program made in config.json's place: the start removes the link alone and goes
// on, or stops with the true reason; the link's target and what is in it stay.
TEST(WindowsHostEndToEnd, AConfigurationLinkIsRemovedAsItselfOrRefusedWithItsReason) {
  Win32CoreWorld world;
  const auto link = world.DataFolder() / "config.json";
  const auto target = world.temp / "target";
  ASSERT_FALSE(world.files.EnsurePrivateDirectory(world.DataFolder()));
  ASSERT_FALSE(world.files.EnsurePrivateDirectory(target));
  test::WriteAll(target / "kept.txt", "kept");
  if (const std::string failed = test::MakeFolderLink(link, target); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  platform::ConsoleCapture console;
  const MethodOutcome started =
      world.app.Call(core::kStart, Win32CoreWorld::Configuration(R"([{"start_line": true}])"));
  // Checked before the outcomes part, because what lies behind the link must stay in both.
  EXPECT_EQ(test::ReadAll(target / "kept.txt"), "kept");
  // Either outcome is right, depending on whether the system lets the link be removed as itself. A
  // start that succeeds must have removed it and run normally.
  if (started.ok()) {
    EXPECT_FALSE(test::IsLink(link));
    EXPECT_TRUE(world.app.WaitFor(kRunning));
    EXPECT_EQ(world.app.Call(core::kStop).value, Value(true));
    return;
  }
  EXPECT_EQ(console.MessagesOf("[boot]"),
            std::vector<std::string>{
                "config.json in the data folder " + Utf8(world.DataFolder()) +
                " could not be removed: " +
                platform::ErrorText({ERROR_CANT_ACCESS_FILE, std::system_category()})});
  // After a refusal the link must still be there, which its successful removal shows.
  EXPECT_TRUE(test::RemoveFolderLink(link));
}

// The shell's wide answer goes out as UTF-8, not in the ANSI code page.
TEST(WindowsHostEndToEnd, TheWindowsFolderGoesOutAsUtf8) {
  Win32CoreWorld world;
  world.shellFolders.windows = std::filesystem::path(L"D:\\Окна");
  // The four Cyrillic letters take two bytes each in UTF-8, so 7 wide characters become 3 + 8 = 11
  // bytes. The plain literal has these bytes only when the compiler's execution character set is
  // UTF-8.
  EXPECT_EQ(world.app.Call(core::kWindowsFolder).value, Value(std::string("D:\\Окна")));
}

}  // namespace
}  // namespace vx::host
