#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bounded_input/bounded_file.h"
#include "tests/support/file_stand_ins.h"
#include "tests/support/temp_folder.h"

namespace vx {
namespace {

using namespace std::chrono_literals;
using test::StandIn;

struct Reader {
    const char* name;
    std::function<BoundedFile(const std::filesystem::path&)> read;
};

TEST(BoundedFile, WhatAnotherProgramLeavesInAFilesPlaceFailsAtOnceAndIsNeverRead) {
    const std::vector<Reader> readers = {
        {"whole", [](const std::filesystem::path& file) { return readBoundedFile(file, 1u << 20); }},
        {"whole, links refused",
         [](const std::filesystem::path& file) { return readBoundedFile(file, 1u << 20, OutsideFile::Links::refuse); }},
        {"its start", [](const std::filesystem::path& file) { return readBoundedFileStart(file, 1u << 20); }},
    };
    // Reasons are looked up with at(), which throws for a missing key, so a new StandIn needs an
    // entry here as well.
    const std::map<StandIn, std::string> why = {
        {StandIn::fifo, "it is a FIFO, no regular file"},
        {StandIn::folder, "it is a folder, no regular file"},
        {StandIn::socket, "it is a socket or a device, no regular file"},
        {StandIn::linkToDevZero, "it is a device, no regular file"},
    };
    test::TempFolder temp;
    for (const Reader& reader : readers) {
        for (const StandIn standIn : test::everyStandIn()) {
            SCOPED_TRACE(std::string(reader.name) + " of " + test::nameOf(standIn));
            const std::filesystem::path file = temp / "in-place";
            test::putInPlace(standIn, file);
            // Opening a FIFO that has no writer can block, so the watch has to be in place before
            // the read starts.
            test::FifoWatch watch(file, 60s);
            const BoundedFile read = reader.read(file);
            EXPECT_FALSE(watch.waited()) << "the read waited";
            EXPECT_EQ(read.status, BoundedFile::Status::failed);
            EXPECT_TRUE(read.bytes.empty());
            // Looks for the word refused in the reader's name, so renaming that reader changes the
            // expected reason. The other two readers follow the link and name the device behind
            // it.
            const bool refusedLink = standIn == StandIn::linkToDevZero && std::string(reader.name).find("refused") != std::string::npos;
            EXPECT_EQ(read.why, refusedLink ? "it is a link, which is not followed" : why.at(standIn));
        }
    }
}

TEST(BoundedFile, ReadsARegularFileWithinItsBound) {
    test::TempFolder temp;
    const std::filesystem::path file = temp / "file";
    test::WriteAll(file, "0123456789");
    struct Case {
        const char* what;
        BoundedFile read;
        BoundedFile::Status status;
        std::string bytes;
    };
    // The reads run while this table is built. A bound of 10 takes the whole file and 9 gives
    // tooLarge with no bytes, while a start of 4 is cut to 0123 and still counts as read.
    const std::vector<Case> cases = {
        {"whole, exactly at the bound", readBoundedFile(file, 10), BoundedFile::Status::read, "0123456789"},
        {"whole, one byte past it", readBoundedFile(file, 9), BoundedFile::Status::tooLarge, ""},
        {"whole, missing", readBoundedFile(temp / "missing", 10), BoundedFile::Status::missing, ""},
        {"whole, under a file", readBoundedFile(file / "below", 10), BoundedFile::Status::missing, ""},
        {"its start, shorter than the file", readBoundedFileStart(file, 4), BoundedFile::Status::read, "0123"},
        {"its start, longer than the file", readBoundedFileStart(file, 64), BoundedFile::Status::read, "0123456789"},
        {"its start of nothing", readBoundedFileStart(file, 0), BoundedFile::Status::read, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.read.status, c.status);
        EXPECT_EQ(c.read.bytes, c.bytes);
    }
}

}  // namespace
}  // namespace vx
