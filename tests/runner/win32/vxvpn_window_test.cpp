// VXVPN.exe under Wine with a display of its own: each case installs the program with the test
// application and drives it from outside, as a user and a later launch would. The cases share the
// prefix's registry and logon session, so they run one after the other and leave no process
// behind.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <iostream>
#include <map>

#include "tests/runner/win32/vxvpn_launch.h"
#include "tests/support/png_file.h"

namespace vx::test {
namespace {

using runner::Frame;

// Starts the program one or more times per case and judges it by its exit code, console lines,
// shown window, registry values and what the test application reports. An Installation holds the
// files and the report. The Launch objects built on it share that report, so a link handed over by
// a second launch is read back through the same Installation. The placement helpers turn a Frame
// into the registry record and back into comparable maps. Since the program under test is another
// process, effects that no call waits for are polled with eventually before the next step relies
// on them.
const std::filesystem::path kScreenshots = VX_SCREENSHOT_DIR;
constexpr wchar_t kPlacementKey[] = L"Software\\Veltrix\\Window";
// Lives under HKEY_LOCAL_MACHINE and is reached with KEY_WOW64_64KEY when planted, looked up and
// deleted, so that all three steps see the same registry view.
constexpr wchar_t kDnsRuleKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\Dnscache\\Parameters\\DnsPolicyConfig\\"
    L"{5C2E8A41-7D93-4B06-A1F8-3E6D09B7C254}";
// SavedPlacement reads just these names. A further value stored under the key would go unnoticed
// until it is added here and in PlacementOf.
const wchar_t* const kPlacementNames[] = {L"Version", L"Left", L"Top", L"Width", L"Height"};

using Placement = std::map<std::wstring, DWORD>;

// A value that is missing or not a REG_DWORD is left out of the map, and a missing key gives an
// empty one. Comparing the result with PlacementOf therefore fails on an incomplete record as well
// as on a wrong number.
Placement SavedPlacement() {
    Placement saved;
    for (const wchar_t* name : kPlacementNames) {
        DWORD value = 0;
        // RegGetValueW overwrites the size with the bytes it stored, so it is set afresh for every
        // name.
        DWORD size = sizeof value;
        if (::RegGetValueW(HKEY_CURRENT_USER, kPlacementKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) ==
            ERROR_SUCCESS) {
            saved[name] = value;
        }
    }
    return saved;
}

// The key is deleted first, so a partial record really lacks its missing values instead of
// inheriting them from the case before. Writing the first value creates the key again; an empty
// map leaves no key at all.
void SavePlacement(const Placement& values) {
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kPlacementKey);
    for (const auto& [name, value] : values) {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, kPlacementKey, name.c_str(), REG_DWORD, &value, sizeof value);
    }
}

// Coordinates may be negative and are stored as two's complement: a left edge of -3000 becomes the
// DWORD 4294964296. Width and height are stored rather than the right and bottom edges.
Placement PlacementOf(const Frame& frame) {
    return {{L"Version", 1},
            {L"Left", static_cast<DWORD>(frame.left)},
            {L"Top", static_cast<DWORD>(frame.top)},
            {L"Width", static_cast<DWORD>(frame.Width())},
            {L"Height", static_cast<DWORD>(frame.Height())}};
}

// Covers the primary monitor without the taskbar, and need not begin at 0, 0; callers have to add
// its left and top.
Frame WorkArea() {
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return {work.left, work.top, work.right, work.bottom};
}

// The first start's frame on this display (one monitor at 96 dpi): 480 × 720 centred in the
// work area.
Frame DefaultFrame() {
    const Frame work = WorkArea();
    // On a work area of 1280 × 1024 at the origin this gives left (1280 - 480) / 2 = 400 and top
    // (1024 - 720) / 2 = 152, so the frame is 400, 152, 880, 872.
    const int left = work.left + (work.Width() - 480) / 2;
    const int top = work.top + (work.Height() - 720) / 2;
    return {left, top, left + 480, top + 720};
}

// The steps are pasted in unquoted and unescaped, so they must already be a JSON value such as
// [{"start_line": true}]. The two closing braces end fake_core and the whole object.
std::string CoreConfiguration(const std::string& steps) {
    return R"({"log":{"level":"info"},"fake_core":{"steps":)" + steps + "}}";
}

// Asks without waiting, so callers that need the end of a process must have waited for it by other
// means. An ID that can't be opened counts as ended.
bool ProcessEnded(DWORD id) {
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return true;
    // Opening alone proves nothing: a process that has exited can still be opened while someone
    // holds a handle to it. Its object is signalled from the exit on, which a wait of 0 ms
    // reveals.
    const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

// A link of exactly `bytes` UTF-8 bytes that stays well inside the command line's 32767
// characters: three bytes per character.
std::string LinkOfBytes(std::size_t bytes) {
    // The prefix takes 21 bytes, so the length asked for must be at least that. For 32768 bytes,
    // 10915 euro signs bring the link to 32766 and two letters fill the rest, 10938 characters in
    // all. For 32769 bytes, 10916 euro signs fit exactly.
    std::string link = "veltrix://login?code=";
    while (link.size() + 3 <= bytes) link += "\xE2\x82\xAC";  // €
    while (link.size() < bytes) link += "a";
    return link;
}

// What the display shows of the window, as a PNG file.
bool WriteScreenshot(HWND window, const std::filesystem::path& file) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Taken in screen coordinates, because the copy below reads from the display and not from the
    // window's own device context. Whatever covers the window ends up in the picture too.
    const Frame frame = FrameOf(window);
    const int width = frame.Width();
    const int height = frame.Height();
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
    // Kept to be selected back before GetDIBits, which requires that the bitmap is not selected
    // into a device context.
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    ::SelectObject(memory, previous);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    // With four bytes per pixel every row is already a multiple of four bytes long, so the rows
    // follow each other without padding and the buffer is exactly width × height × 4.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    const int rows = ::GetDIBits(memory, bitmap, 0, height, bgra.data(), &info, DIB_RGB_COLORS);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    // Checked after the GDI objects are released, so a failed read leaks nothing. GetDIBits
    // returns the number of rows it copied.
    if (rows != height) return false;
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        // Windows delivers blue, green, red and a fourth byte; the PNG wants red first. The bytes
        // 10 20 30 FF become 30 20 10, and the fourth is dropped.
        rgb.push_back(bgra[i + 2]);
        rgb.push_back(bgra[i + 1]);
        rgb.push_back(bgra[i]);
    }
    return WritePng(file, width, height, rgb);
}

// Removes the saved placement before each case, so a program started without a prepared record
// opens at DefaultFrame whatever the previous case left behind.
class VxvpnWindow : public ::testing::Test {
protected:
    void SetUp() override {
        HDC screen = ::GetDC(nullptr);
        const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
        ::ReleaseDC(nullptr, screen);
        // A fatal failure in SetUp keeps the case's body from running, so a display of another
        // density gives this one message instead of a row of wrong frames.
        ASSERT_EQ(dpi, 96) << "the frames below are worked out for a 96-dpi display";
        ::RegDeleteKeyW(HKEY_CURRENT_USER, kPlacementKey);
    }
};

TEST_F(VxvpnWindow, FirstStartOpensCentredAppearsWithItsFirstFrameAndClosesClean) {
    Installation installed;
    Launch program(installed, {}, {{"VX_TEST_APP_CORE", CoreConfiguration(R"([{"start_line": true}])")}});
    ASSERT_TRUE(program.Started());
    const HWND window = program.WaitShown();
    ASSERT_TRUE(window) << "the window never appeared";
    // Asked once and not polled: the report must already be there when the window is seen,
    // otherwise the order is wrong. Waiting here would hide that.
    EXPECT_TRUE(installed.Saw("frame")) << "the window appeared before the application's first frame";
    EXPECT_EQ(FrameOf(window), DefaultFrame());

    // The host answers over the core channel and runs the core the application started.
    ASSERT_TRUE(eventually([&] { return installed.Saw("status idle"); }, kLaunchLimit)) << installed.Transcript();
    ASSERT_TRUE(eventually([&] { return installed.Saw("event running sing-box up"); }, kLaunchLimit))
        << installed.Transcript();
    // Read after the running event has been seen, so the earlier starting line with the process ID
    // is already in the report.
    const auto pid = installed.LineAfter("event starting pid=");
    ASSERT_TRUE(pid);
    const DWORD core = static_cast<DWORD>(std::stoul(*pid));
    // Shows that the core is alive before the close. Without it, the check after the close would
    // also pass for a core that had died on its own.
    EXPECT_FALSE(ProcessEnded(core));

    const auto screenshot = kScreenshots / "vxvpn-first-start.png";
    EXPECT_TRUE(WriteScreenshot(window, screenshot));
    std::cout << "[window] screenshot written to " << screenshot.string() << "\n";

    EXPECT_EQ(program.Close(), 0u);
    EXPECT_TRUE(ProcessEnded(core)) << "closing the window leaves the core running";
    const std::vector<std::string> report = installed.Report();
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report.back(), "shutdown") << "the engine is released last";
    // The window was never moved, so this record comes from closing alone.
    EXPECT_EQ(SavedPlacement(), PlacementOf(DefaultFrame()));
}

TEST_F(VxvpnWindow, AMovedAndResizedWindowReopensWhereItWasAndMaximisingKeepsThatPlace) {
    Installation installed;
    // 520 wide and 760 high, different from the default frame in position and in size, so falling
    // back to the default can't pass for a restored window.
    const Frame moved{100, 80, 620, 840};
    {
        Launch program(installed, {});
        const HWND window = program.WaitShown();
        ASSERT_TRUE(window);
        // What the end of a drag does: the new frame, then the end of the size-move loop.
        ::SetWindowPos(window, nullptr, moved.left, moved.top, moved.Width(), moved.Height(),
                       SWP_NOZORDER | SWP_NOACTIVATE);
        ::PostMessageW(window, WM_EXITSIZEMOVE, 0, 0);
        // The program handles the posted message in its own time. Polling here also proves that
        // the record is written at the end of the drag, before anything is closed.
        EXPECT_TRUE(eventually([&] { return SavedPlacement() == PlacementOf(moved); }, kLaunchLimit));

        ::ShowWindowAsync(window, SW_MAXIMIZE);
        // ShowWindowAsync returns before the window has changed. Closing earlier might close a
        // window that is still normal, and the check that follows would prove nothing about a
        // maximised one.
        ASSERT_TRUE(eventually([&] { return ::IsZoomed(window) != FALSE; }, kLaunchLimit));
        EXPECT_EQ(program.Close(), 0u);
    }
    EXPECT_EQ(SavedPlacement(), PlacementOf(moved)) << "a maximised window saves nothing";

    Launch again(installed, {});
    const HWND window = again.WaitShown();
    ASSERT_TRUE(window);
    EXPECT_EQ(FrameOf(window), moved);
    EXPECT_EQ(again.Close(), 0u);
}

TEST_F(VxvpnWindow, ASavedRecordIsClampedOrIgnoredAndTheNextSaveWritesAllFiveValues) {
    const Frame work = WorkArea();
    const Frame standard = DefaultFrame();
    // Builds the record from plain numbers instead of a Frame, so sizes and versions the program
    // must refuse can be written as well.
    const auto full = [](int left, int top, int width, int height, DWORD version = 1) {
        return Placement{{L"Version", version},
                         {L"Left", static_cast<DWORD>(left)},
                         {L"Top", static_cast<DWORD>(top)},
                         {L"Width", static_cast<DWORD>(width)},
                         {L"Height", static_cast<DWORD>(height)}};
    };
    struct Case {
        const char* name;
        Placement saved;
        Frame expected;
    };
    // The first four records are accepted and fitted to the display: the size is brought between
    // 380 × 560 and the work area, and the position is moved until the frame lies inside. On a
    // work area of 1280 × 1024 at the origin, 480 × 720 at 5000, 4000 opens at 800, 304. The last
    // four are refused as a whole, so even their usable values are ignored and the default frame
    // opens.
    const Case cases[] = {
        {"right of and below every monitor",
         full(5000, 4000, 480, 720),
         {work.right - 480, work.bottom - 720, work.right, work.bottom}},
        {"left of and above every monitor (negative, stored as two's complement)",
         full(-3000, -2000, 500, 700),
         {work.left, work.top, work.left + 500, work.top + 700}},
        {"narrower and lower than the minimum", full(50, 60, 300, 400), {50, 60, 50 + 380, 60 + 560}},
        {"larger than the work area", full(0, 0, 3000, 3000), work},
        {"partial", {{L"Version", 1}, {L"Left", 10}, {L"Top", 10}, {L"Width", 500}}, standard},
        {"another version", full(10, 10, 500, 700, 2), standard},
        {"a width of 0", full(10, 10, 0, 700), standard},
        {"a height beyond 32767", full(10, 10, 500, 40000), standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavePlacement(c.saved);
        Installation installed;
        Launch program(installed, {});
        const HWND window = program.WaitShown();
        ASSERT_TRUE(window);
        EXPECT_EQ(FrameOf(window), c.expected);
        EXPECT_EQ(program.Close(), 0u);
        // Closing replaces the bad record with a complete one: the partial record gains its
        // Height, and the one with version 2 is back at version 1.
        EXPECT_EQ(SavedPlacement(), PlacementOf(c.expected));
    }
}

// One primary instance stays open through all the cases, and what it received is compared once at
// the end. A link delivered by a case that should deliver none therefore shows up as a surplus
// entry.
TEST_F(VxvpnWindow, ALaterLaunchHandsItsLinkToTheRunningInstanceAndExits) {
    Installation installed;
    Launch primary(installed, {});
    ASSERT_TRUE(primary.WaitShown());

    const std::string atLimit = LinkOfBytes(32768);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Arguments that are no single link still end with 0, since nothing failed. A link one
        // byte over the limit ends with 1 and a console line.
        DWORD exitCode;
        bool handedOver;
        std::vector<std::string> console;
    };
    const Case cases[] = {
        {"one link", {"veltrix://login?code=Привет"}, 0, true, {}},
        {"a link of exactly 32768 bytes", {atLimit}, 0, true, {}},
        {"a link of 32769 bytes",
         {LinkOfBytes(32769)},
         1,
         false,
         {"[instance] hand-over: the link is 32769 bytes, more than the 32768 a hand-over carries"}},
        {"two links", {"veltrix://a", "veltrix://b"}, 0, false, {}},
        {"no colon", {"login"}, 0, false, {}},
        {"an empty argument", {""}, 0, false, {}},
        {"no argument", {}, 0, false, {}},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launch later(installed, c.arguments);
        EXPECT_EQ(later.ExitCode(), c.exitCode);
        EXPECT_FALSE(later.EverShown());
        EXPECT_EQ(later.ConsoleLines(), c.console);
        // Taking the first argument is valid because the cases marked as handed over have exactly
        // one.
        if (c.handedOver) expected.push_back(ReportHex(c.arguments[0]));
    }
    // Links arrive in order: once the last one is there, nothing else came.
    const std::string last = "veltrix://login?code=last";
    Launch closing(installed, {last});
    EXPECT_EQ(closing.ExitCode(), 0u);
    expected.push_back(ReportHex(last));
    // Waits for at least the expected number, so a surplus link ends the wait and fails the
    // comparison below instead of running into the time limit.
    EXPECT_TRUE(eventually([&] { return installed.Links().size() >= expected.size(); }, kLaunchLimit));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both lists in full, with a link of
    // 32768 bytes among them.
    EXPECT_TRUE(installed.Links() == expected)
        << "received:" << Briefly(installed.Links()) << "\nexpected:" << Briefly(expected);
    EXPECT_EQ(primary.Close(), 0u);
}

TEST_F(VxvpnWindow, ALaterLaunchWithoutAReadyWindowGivesUp) {
    // The instance mutex exists, but no window of this program carries the ready mark.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, L"Local\\Veltrix.Desktop.v1");
    // The handle stays open until the later launch has ended; the named mutex exists only as long
    // as someone holds it.
    ASSERT_TRUE(mutex);
    Installation installed;
    Launch later(installed, {"veltrix://login?code=1"});
    EXPECT_EQ(later.ExitCode(), 1u);
    EXPECT_FALSE(later.EverShown());
    EXPECT_EQ(later.ConsoleLines(), std::vector<std::string>{"[instance] hand-over: no running instance was ready "
                                                             "within 5000 ms: no window \"VXVPN\" of this program "
                                                             "is open"});
    ::CloseHandle(mutex);
}

// Started from a terminal, a launch that ends with 1 says why in one line: the step that failed and
// the system's words for it.
TEST_F(VxvpnWindow, ALaterLaunchThatCannotGoOnSaysWhy) {
    // Wants exactly one line with some text between head and tail. The length is tested before the
    // subtraction, which would wrap around on a line shorter than the tail.
    const auto startsAndEnds = [](const std::vector<std::string>& lines, const std::string& head,
                                  const std::string& tail) {
        return lines.size() == 1 && lines[0].rfind(head, 0) == 0 && lines[0].size() > head.size() + tail.size() &&
               lines[0].compare(lines[0].size() - tail.size(), tail.size(), tail) == 0;
    };
    Installation installed;
    {
        // The session's name is taken by an object that is no mutex.
        HANDLE squatter = ::CreateEventW(nullptr, TRUE, FALSE, L"Local\\Veltrix.Desktop.v1");
        // Mutexes and events share one namespace, so creating a mutex under an event's name fails
        // with ERROR_INVALID_HANDLE, the error 6 expected below.
        ASSERT_TRUE(squatter);
        Launch later(installed, {"veltrix://login?code=1"});
        EXPECT_EQ(later.ExitCode(), 1u);
        EXPECT_FALSE(later.EverShown());
        EXPECT_PRED3(startsAndEnds, later.ConsoleLines(),
                     "[instance] cannot take the instance lock: cannot create the mutex Local\\Veltrix.Desktop.v1: ",
                     "(error 6)");
        ::CloseHandle(squatter);
    }
    const std::string sending =
        "[instance] hand-over: the link did not reach the running instance: sending WM_COPYDATA to the running "
        "instance's window: ";
    const std::string hangs = sending + "the window hangs and takes no messages";
    {
        // The running instance's window thread does not take messages.
        Launch primary(installed, {});
        ASSERT_TRUE(primary.WaitShown());
        ASSERT_TRUE(primary.Suspend());
        Launch later(installed, {"veltrix://login?code=2"});
        // Waits for the later launch to end while the primary is still suspended. Resuming sooner
        // would let the window answer and the hand-over succeed.
        const auto exitCode = later.ExitCode();
        const auto lines = later.ConsoleLines();
        primary.Resume();
        EXPECT_EQ(exitCode, 1u);
        // Hung by the time of the send when the later launch was slow to start.
        const std::vector<std::string> late{sending + "the window did not answer within 2000 ms"};
        // Both lines are right, depending on when the send happens: a window not yet counted as
        // hung runs into the 2000 ms limit, one already counted as hung is given up at once.
        EXPECT_TRUE(lines == late || lines == std::vector<std::string>{hangs}) << ::testing::PrintToString(lines);
        EXPECT_EQ(primary.Close(), 0u);
    }
    {
        // Long enough without taking its messages that the system calls the window hung: the
        // hand-over gives up on it at once instead of waiting for an answer.
        Launch primary(installed, {});
        const HWND window = primary.WaitShown();
        ASSERT_TRUE(window);
        ASSERT_TRUE(primary.Suspend());
        // A thread stopped inside its wait for messages counts as waiting until one comes.
        ::PostMessageW(window, WM_NULL, 0, 0);
        // Kept in a variable and asserted after Resume, because a fatal failure here would leave
        // the case with the primary still suspended.
        const bool hung = eventually([&] { return ::IsHungAppWindow(window) != FALSE; }, kLaunchLimit);
        Launch later(installed, {"veltrix://login?code=3"});
        const auto exitCode = later.ExitCode();
        const auto lines = later.ConsoleLines();
        primary.Resume();
        ASSERT_TRUE(hung) << "the suspended window never counted as hung";
        EXPECT_EQ(exitCode, 1u);
        // Unlike the block before, just one message is accepted, since the window was known to be
        // hung before the later launch began.
        EXPECT_EQ(lines, std::vector<std::string>{hangs});
        EXPECT_EQ(primary.Close(), 0u);
    }
}

// The rule key is planted by hand and then looked for after each launch, which tells a sweep from
// a launch that merely exits with 0.
TEST_F(VxvpnWindow, TheCleanupSwitchSweepsOnlyInThePrimaryInstanceAndOpensNothing) {
    const auto plantRule = [] {
        HKEY key = nullptr;
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDnsRuleKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                              &key, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        ::RegCloseKey(key);
        return true;
    };
    const auto ruleExists = [] {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDnsRuleKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
            return false;
        }
        ::RegCloseKey(key);
        return true;
    };
    Installation installed;
    // The switch is tried alone and behind a link, to show that its position among the arguments
    // doesn't matter.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--vx-cleanup"},
          std::vector<std::string>{"veltrix://login?code=1", "--vx-cleanup"}}) {
        SCOPED_TRACE(arguments.back());
        // Planted anew in each round because the round before has swept it; otherwise the second
        // round would pass without any sweep.
        ASSERT_TRUE(plantRule());
        Launch primary(installed, arguments);
        EXPECT_EQ(primary.ExitCode(), 0u);
        EXPECT_FALSE(primary.EverShown());
        EXPECT_FALSE(ruleExists()) << "the primary instance sweeps the rule";
    }

    Launch running(installed, {});
    ASSERT_TRUE(running.WaitShown());
    // Planted once the running instance has swept at its own start.
    ASSERT_TRUE(plantRule());
    // The link next to the switch must not arrive. The launch after this one sends a marker link,
    // and finding that marker alone in the list proves it.
    Launch later(installed, {"--vx-cleanup", "veltrix://login?code=2"});
    EXPECT_EQ(later.ExitCode(), 0u);
    EXPECT_TRUE(ruleExists()) << "a later launch sweeps nothing";
    Launch closing(installed, {"veltrix://login?code=last"});
    EXPECT_EQ(closing.ExitCode(), 0u);
    EXPECT_TRUE(eventually([&] { return !installed.Links().empty(); }, kLaunchLimit));
    EXPECT_TRUE(installed.Links() == std::vector<std::string>{ReportHex("veltrix://login?code=last")})
        << "the switch wins over the link; received:" << Briefly(installed.Links());
    EXPECT_EQ(running.Close(), 0u);
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kDnsRuleKey, KEY_WOW64_64KEY, 0);
}

TEST_F(VxvpnWindow, AFailingEngineEndsTheProcessWithOneAndShowsNothing) {
    struct Case {
        const char* name;
        // Passed to Installation; false sets up the program without the test application.
        bool withApp;
        std::map<std::string, std::string> environment;
    };
    const Case cases[] = {
        {"no application in the data folder", false, {}},
        {"the application's entry fails", true, {{"VX_TEST_APP_FAIL", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installed(c.withApp);
        Launch program(installed, {}, c.environment);
        EXPECT_EQ(program.ExitCode(), 1u);
        EXPECT_FALSE(program.EverShown());
    }
    // The instance mutex went with the failed process: the next start runs the window.
    Installation installed;
    // Also proves that the failures came from the prepared conditions, as the same program with
    // its application and a plain environment opens normally.
    Launch next(installed, {});
    EXPECT_TRUE(next.WaitShown());
    EXPECT_EQ(next.Close(), 0u);
}

TEST_F(VxvpnWindow, ALaterLaunchRestoresTheMinimisedWindow) {
    Installation installed;
    Launch primary(installed, {});
    const HWND window = primary.WaitShown();
    ASSERT_TRUE(window);
    ::ShowWindowAsync(window, SW_MINIMIZE);
    // Without this wait the later launch could come before the window is minimised, and the check
    // for a restored window would pass at once.
    ASSERT_TRUE(eventually([&] { return ::IsIconic(window) != FALSE; }, kLaunchLimit));
    // Started without a link, so bringing the window back doesn't depend on having something to
    // hand over.
    Launch later(installed, {});
    EXPECT_EQ(later.ExitCode(), 0u);
    EXPECT_TRUE(eventually([&] { return ::IsIconic(window) == FALSE; }, kLaunchLimit));
    EXPECT_EQ(primary.Close(), 0u);
}

// Reads the staged file without starting it, and so needs neither the fixture nor an installation.
TEST(VxvpnExecutable, CarriesItsManifestIconAndVersionInformation) {
    const std::wstring exe = (kStage / "VXVPN.exe").wstring();
    // Mapped as data: none of its code runs and its imports aren't loaded, while the resource
    // functions still work on the handle.
    HMODULE image = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(image);
    HRSRC manifest = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_TRUE(manifest);
    // The resource is not zero-terminated, so its length has to be given. The string is a copy and
    // stays valid after the image is freed.
    const std::string text(static_cast<const char*>(::LockResource(::LoadResource(image, manifest))),
                           ::SizeofResource(image, manifest));
    // Matched as literal text, so a change of quoting, attribute order or spacing in the manifest
    // fails here even if its meaning is the same.
    for (const char* part :
         {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
          "level=\"requireAdministrator\" uiAccess=\"false\"",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
    EXPECT_TRUE(::FindResourceW(image, MAKEINTRESOURCEW(101), MAKEINTRESOURCEW(14)))  // RT_GROUP_ICON
        << "the window class takes icon 101";
    ::FreeLibrary(image);

    DWORD ignored = 0;
    // A size of 0 means the information can't be read. It gives an empty buffer, which the next
    // line turns into a failure.
    std::vector<char> version(::GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(version.size()), version.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    // The pointers returned by VerQueryValueW lead into the version buffer and are not freed; they
    // are valid as long as that buffer is.
    ASSERT_TRUE(::VerQueryValueW(version.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    // The high word holds the major version and the low word the minor one, so 0x00010000 is 1 and
    // 0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u) << "1.0";
    wchar_t* name = nullptr;
    ASSERT_TRUE(::VerQueryValueW(version.data(), L"\\StringFileInfo\\040904B0\\OriginalFilename",
                                 reinterpret_cast<void**>(&name), &size));
    EXPECT_STREQ(name, L"VXVPN.exe");
}

TEST_F(VxvpnWindow, TheTitleBarFollowsTheThemeSetting) {
    // Skipping returns at once and is counted apart from the passed cases, so the report doesn't
    // claim this behaviour as tested.
    GTEST_SKIP() << "DwmSetWindowAttribute(DWMWA_USE_IMMERSIVE_DARK_MODE): Wine keeps no such attribute "
                    "and draws no dark title bar to look at";
}

TEST_F(VxvpnWindow, MovingToAMonitorOfAnotherDpiTakesTheSuggestedRectangle) {
    GTEST_SKIP() << "WM_DPICHANGED: Wine's X11 driver gives every monitor one DPI and never sends it; "
                    "its rectangle is a pointer no other process can hand in";
}

}  // namespace
}  // namespace vx::test
