// The scan of the core host's latest session log for the marks a native crash leaves.
#include <gtest/gtest.h>

#include "app/connection/probes/native_panic_scan.h"
#include "app/core_client/vpn_core.h"
#include "contract/core_channel.h"
#include "tests/support/connection_world.h"
#include "tests/support/temp_folder.h"

namespace vx::test {
namespace {

// Each row feeds one text to looksLikeNativePanic. The rows fix where the line runs: "panic"
// counts only with its colon, and "runtime error: index out of range" is a crash when "panic:"
// stands before it but not alone. Bytes that are not valid UTF-8 must not hide a marker that
// follows them.
TEST(NativePanicScan, TheMarkersInAnyCase) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},
        {"panic: runtime error: index out of range", true},
        {"PANIC: boom", true},
        {"fatal error: unexpected signal ... SIGSEGV", true},
        {"SIGABRT: abort", true},
        {"[signal Segmentation Violation code=0x1 addr=0x0]", true},
        {"nil pointer dereference", true},
        {"Runtime Error: Invalid Memory Address or nil", true},
        {"panic without a colon", false},
        {"runtime error: index out of range", false},
        {"sing-box started", false},
        {"\xff\xfe broken bytes then sigsegv", true},
    };
    for (const auto& [text, crash] : cases) EXPECT_EQ(looksLikeNativePanic(text), crash) << text;
}

TEST(NativePanicScan, OnlyTheStartOfAnExistingLogIsRead) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        bool crash;
    };
    // The limit rows turn on "sigabrt" having seven characters. After limit - 7 fillers its last
    // letter is the last byte read, so it is found; after limit - 6 only "sigabr" falls inside the
    // limit and the answer is no.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, false},
        {"an empty file", std::string(), false},
        {"a marker at the start", std::string("panic: boom\n") + std::string(kNativePanicScanLimit, 'x'), true},
        {"a marker ending at the limit", std::string(kNativePanicScanLimit - 7, 'x') + "sigabrt", true},
        {"a marker cut by the limit", std::string(kNativePanicScanLimit - 6, 'x') + "sigabrt", false},
        {"a marker after the limit", std::string(kNativePanicScanLimit, 'x') + "panic: late", false},
        {"capital letters", "FATAL: SEGMENTATION VIOLATION", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The number goes up for the row without content too, so each row has its own name and the
        // "no file" row cannot meet a file written by another.
        const auto file = folder / ("singbox-" + std::to_string(n++) + ".log");
        if (c.content) WriteAll(file, *c.content);
        EXPECT_EQ(coreLogHasNativePanic(file.string()), c.crash) << c.name;
    }
    // No path, an empty path and a folder must answer false, like a log that holds no marker.
    EXPECT_FALSE(coreLogHasNativePanic(std::nullopt));
    EXPECT_FALSE(coreLogHasNativePanic(std::string()));
    EXPECT_FALSE(coreLogHasNativePanic(folder.path().string())) << "a folder is no log";
}

// Here the path comes from the fake host through the real core client: the host names a log, and
// the scan then reads that file from disk.
TEST(NativePanicScan, TheLatestLogTheHostNames) {
    TempFolder folder;
    const auto crashed = folder / "crashed.log";
    WriteAll(crashed, "[boot] start\npanic: runtime error: invalid memory address or nil pointer dereference\n");
    const auto clean = folder / "clean.log";
    WriteAll(clean, "[boot] start\n[EVENT:running] sing-box up\n");
    struct Case {
        const char* name;
        std::optional<engine::Value> reply;  // none: the host answers with an error
        bool crash;
    };
    const std::vector<Case> cases = {
        {"a crashed session", engine::Value(crashed.string()), true},
        {"a clean session", engine::Value(clean.string()), false},
        {"no session yet", engine::Value(std::string()), false},
        {"the host cannot say", std::nullopt, false},
    };
    // A new world for each row keeps one row's scripted reply from answering for the next.
    for (const Case& c : cases) {
        ConnectionWorld w;
        if (c.reply) {
            w.host.valueReplies[std::string(contract::core::kLogPath)] = *c.reply;
        } else {
            w.host.errorReplies[std::string(contract::core::kLogPath)] =
                engine::MethodError{"failed", "no log", engine::Value()};
        }
        // An error from the host has to end as a plain false; if it escaped as an exception, the
        // comparison would not be reached.
        EXPECT_EQ(w.run(nativePanicInLastCoreLog(w.container->read(vpnCoreProvider))), c.crash) << c.name;
    }
}

}  // namespace
}  // namespace vx::test
