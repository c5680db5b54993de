// The history database on a real file.
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/account/history/ai_history_db.h"
#include "app/foundation/async/sync_wait.h"
#include "tests/support/temp_folder.h"

namespace vx {
namespace {

// A second connection, to look at the file as another reader would.
class Peek {
public:
    // SQLite creates the file if it is missing, which the upgrade test uses to build an old
    // database from nothing.
    explicit Peek(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &_db); }
    ~Peek() { sqlite3_close(_db); }
    // The destructor closes the handle, so a copy would close it twice.
    Peek(const Peek&) = delete;
    Peek& operator=(const Peek&) = delete;

    // Gives the first column of the first row, or -1 if the statement can't be prepared or yields
    // no row. A missing table thus reads as -1 and can't be mistaken for an empty one, which reads
    // as 0.
    std::int64_t number(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::int64_t value = -1;
        if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        // Also reached when preparing failed; finalizing a null statement does nothing.
        sqlite3_finalize(statement);
        return value;
    }
    // Runs several statements separated by semicolons and stops at the first that fails, so true
    // means that all of them went through.
    bool exec(const std::string& sql) { return sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    std::int64_t rows(const std::string& table) { return number("SELECT count(*) FROM " + table); }
    std::int64_t objects(const std::string& type) {
        // Leaves out SQLite's own objects, such as sqlite_sequence for AUTOINCREMENT and the
        // automatic indexes behind text primary keys, which would otherwise raise the counts.
        return number("SELECT count(*) FROM sqlite_master WHERE type = '" + type + "' AND name NOT LIKE 'sqlite_%'");
    }

private:
    sqlite3* _db = nullptr;
};

const std::vector<std::string> kTables{"ai_analysis_history", "player_profile_cache", "battlelog_cache",
                                       "training_tasks_completion", "trophy_snapshots"};

// Keeps a copy of the path, not of the folder, so the TempFolder has to outlive the database that
// uses it.
AiHistoryDb::DocumentsFolder folderOf(const test::TempFolder& folder) {
    return [path = folder.path().string()]() -> std::optional<std::string> { return path; };
}

TEST(AiHistoryDb, ClearCreatesTheFileAtSchemaVersion4) {
    test::TempFolder folder;
    AiHistoryDb db(folderOf(folder));
    syncWait(db.clear());
    const auto file = folder / AiHistoryDb::kFileName;
    ASSERT_TRUE(std::filesystem::exists(file));
    Peek peek(file);
    EXPECT_EQ(peek.number("PRAGMA user_version"), 4);
    EXPECT_EQ(peek.objects("table"), 5);
    EXPECT_EQ(peek.objects("index"), 3);
    // A count of 0 also proves that the table exists, since a missing one would give -1.
    for (const auto& table : kTables) EXPECT_EQ(peek.rows(table), 0) << table;
}

TEST(AiHistoryDb, AnOlderFileIsUpgradedAndEmptied) {
    test::TempFolder folder;
    const auto file = folder / AiHistoryDb::kFileName;
    {
        // The inner scope closes this connection before the database under test opens the file. It
        // leaves version 2 with three tables, one index and a row in each of two tables.
        Peek old(file);
        ASSERT_TRUE(
            old.exec("CREATE TABLE ai_analysis_history (id INTEGER PRIMARY KEY AUTOINCREMENT, player_tag TEXT NOT NULL,"
                     " timestamp INTEGER NOT NULL, overall_score INTEGER NOT NULL, insights_json TEXT NOT NULL,"
                     " recommendations_json TEXT NOT NULL, strongest_vorner TEXT, model_used TEXT);"
                     "CREATE INDEX idx_history_tag_time ON ai_analysis_history (player_tag, timestamp DESC);"
                     "CREATE TABLE player_profile_cache (player_tag TEXT PRIMARY KEY, timestamp INTEGER NOT NULL, "
                     "payload_json TEXT NOT NULL);"
                     "CREATE TABLE battlelog_cache (player_tag TEXT PRIMARY KEY, timestamp INTEGER NOT NULL, "
                     "payload_json TEXT NOT NULL);"
                     "INSERT INTO ai_analysis_history (player_tag, timestamp, overall_score, insights_json, "
                     "recommendations_json)"
                     " VALUES ('ABC', 1, 2, '[]', '[]');"
                     "INSERT INTO player_profile_cache VALUES ('ABC', 1, '{}');"
                     "PRAGMA user_version = 2;"));
    }
    AiHistoryDb db(folderOf(folder));
    syncWait(db.clear());
    Peek peek(file);
    EXPECT_EQ(peek.number("PRAGMA user_version"), 4);
    // From 3 tables to 5 and from 1 index to 3: the upgrade has to add what version 2 lacked, not
    // just raise the version number.
    EXPECT_EQ(peek.objects("table"), 5);
    EXPECT_EQ(peek.objects("index"), 3);
    for (const auto& table : kTables) EXPECT_EQ(peek.rows(table), 0) << table;
}

TEST(AiHistoryDb, AFailedOpenIsTriedAgainAtTheNextClear) {
    test::TempFolder folder;
    const auto documents = folder / "Documents";
    // Takes the same object through three tries: no folder known, a folder that doesn't exist, and
    // a folder that does. A failed open must not be remembered, or the last try would fail as
    // well.
    bool known = false;
    AiHistoryDb db([&]() -> std::optional<std::string> {
        if (!known) return std::nullopt;
        return documents.string();
    });
    EXPECT_THROW(syncWait(db.clear()), SqliteError);
    known = true;
    EXPECT_THROW(syncWait(db.clear()), SqliteError);  // the folder does not exist yet
    std::filesystem::create_directory(documents);
    EXPECT_NO_THROW(syncWait(db.clear()));
    EXPECT_TRUE(std::filesystem::exists(documents / AiHistoryDb::kFileName));
}

TEST(AiHistoryDb, AFailedClearIsReported) {
    test::TempFolder folder;
    const auto file = folder / AiHistoryDb::kFileName;
    AiHistoryDb db(folderOf(folder));
    syncWait(db.clear());
    {
        // The dropped table makes the next clear fail, and the row shows how far that clear got.
        Peek other(file);
        ASSERT_TRUE(
            other.exec("INSERT INTO player_profile_cache VALUES ('ABC', 1, '{}');"
                       "DROP TABLE training_tasks_completion;"));
    }
    EXPECT_THROW(syncWait(db.clear()), SqliteError);
    Peek peek(file);
    // The failure over the missing table doesn't keep the other data: the cached profile is gone
    // although the clear threw.
    EXPECT_EQ(peek.rows("player_profile_cache"), 0);
}

TEST(AiHistoryDb, ASecondClearReusesTheOpenDatabase) {
    test::TempFolder folder;
    int asked = 0;
    AiHistoryDb db([&]() -> std::optional<std::string> {
        ++asked;
        return folder.path().string();
    });
    syncWait(db.clear());
    syncWait(db.clear());
    // The folder is asked for only when the database is opened, so a single question after two
    // clears means the connection was kept.
    EXPECT_EQ(asked, 1);
}

// A FIFO another program put in place of the database or of its journal: the clear fails at once
// and the data stays.
TEST(AiHistoryDb, AFifoInTheFilesPlaceFailsTheClearWithoutWaiting) {
    for (const std::string& fifo : {std::string(AiHistoryDb::kFileName), std::string(AiHistoryDb::kFileName) + "-journal"}) {
        SCOPED_TRACE(fifo);
        test::TempFolder folder;
        const auto file = folder / AiHistoryDb::kFileName;
        // The journal case needs a real database with a row to lose. The temporary objects close
        // their connections at the end of their statements, so the database is opened anew once
        // the FIFO is there.
        if (fifo != AiHistoryDb::kFileName) {
            syncWait(AiHistoryDb(folderOf(folder)).clear());
            ASSERT_TRUE(Peek(file).exec("INSERT INTO player_profile_cache VALUES ('ABC', 1, '{}')"));
        }
        // Creating a FIFO fails if the name is taken, so this also shows that no journal file was
        // left behind by the setup.
        ASSERT_EQ(::mkfifo((folder / fifo).c_str(), 0600), 0);
        AiHistoryDb db(folderOf(folder));
        // The clear runs on a thread of its own so that the wait can be limited, and the task
        // carries its exception over to the future.
        std::packaged_task<void()> clear([&] { syncWait(db.clear()); });
        std::future<void> done = clear.get_future();
        std::thread worker(std::move(clear));
        const bool finished = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!finished) {
            // Lets the waiting open go, so that the failure is told rather than the run hanging.
            const int writer = ::open((folder / fifo).c_str(), O_WRONLY | O_NONBLOCK);
            // Opening the write end releases a reader blocked in open. Without a reader, the
            // non-blocking open fails at once instead of hanging in turn.
            if (writer >= 0) ::close(writer);
        }
        // Joined before the assertion, because returning from the test with a joinable thread
        // would end the whole program.
        worker.join();
        ASSERT_TRUE(finished) << "the clear waited on the FIFO";
        // Rethrows here what the clear threw on the worker thread.
        EXPECT_THROW(done.get(), SqliteError);
        if (fifo != AiHistoryDb::kFileName) {
            ::unlink((folder / fifo).c_str());
            // Read only after the FIFO is removed, since this connection would otherwise meet it
            // as the journal too. The 1 is the row inserted during setup.
            EXPECT_EQ(Peek(file).rows("player_profile_cache"), 1);
        }
    }
}

}  // namespace
}  // namespace vx
