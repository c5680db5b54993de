/*
 * Opens the history database on first use, brings its tables up to the current schema and empties
 * them on request. clear goes through _ensure, which finds the folder, opens the file and keeps
 * the connection for later calls. The upgrade runs in one transaction, so the file holds either
 * its old schema or the complete new one.
 */
#include "app/account/history/ai_history_db.h"

#include <array>

#include "app/account/history/documents_folder.h"

namespace vx {
namespace {

// The creation steps of each schema version, in order.
constexpr std::array<const char*, 4> kSteps{
    R"(CREATE TABLE ai_analysis_history (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        player_tag TEXT NOT NULL,
        timestamp INTEGER NOT NULL,
        overall_score INTEGER NOT NULL,
        insights_json TEXT NOT NULL,
        recommendations_json TEXT NOT NULL,
        strongest_vorner TEXT,
        model_used TEXT);
       CREATE INDEX idx_history_tag_time ON ai_analysis_history (player_tag, timestamp DESC);)",
    R"(CREATE TABLE player_profile_cache (
        player_tag TEXT PRIMARY KEY, timestamp INTEGER NOT NULL, payload_json TEXT NOT NULL);
       CREATE TABLE battlelog_cache (
        player_tag TEXT PRIMARY KEY, timestamp INTEGER NOT NULL, payload_json TEXT NOT NULL);)",
    R"(CREATE TABLE training_tasks_completion (
        task_id TEXT PRIMARY KEY,
        player_tag TEXT NOT NULL,
        task_text TEXT NOT NULL,
        completed_at INTEGER NOT NULL);
       CREATE INDEX idx_tasks_tag_time ON training_tasks_completion (player_tag, completed_at DESC);)",
    R"(CREATE TABLE trophy_snapshots (
        player_tag TEXT NOT NULL,
        timestamp INTEGER NOT NULL,
        trophies INTEGER NOT NULL,
        source TEXT NOT NULL,
        PRIMARY KEY (player_tag, timestamp));
       CREATE INDEX idx_trophy_tag_time ON trophy_snapshots (player_tag, timestamp DESC);)",
};

// clear works from this list, so a table added by a new step has to be entered here as well, or
// its rows survive.
constexpr std::array<const char*, 5> kTables{"ai_analysis_history", "player_profile_cache", "battlelog_cache",
                                             "training_tasks_completion", "trophy_snapshots"};

SqliteDatabase openAtCurrentSchema(const std::string& path) {
    SqliteDatabase db = SqliteDatabase::open(path);
    // IMMEDIATE takes the write lock before the version is read. Otherwise two processes opening
    // the file together could both read the old version and both run the steps.
    db.exec("BEGIN IMMEDIATE");
    try {
        const int version = db.userVersion();
        // The stored version is the index of the first step still to run: a new file at 0 runs all
        // four, one at 2 runs kSteps[2] and kSteps[3]. An existing step must therefore stay as it
        // is, since files past it do not run it again, and kSchemaVersion has to match the number
        // of steps.
        for (int step = version; step < AiHistoryDb::kSchemaVersion; ++step)
            db.exec(kSteps[static_cast<std::size_t>(step)]);
        // Set inside the transaction, so the number and the tables are committed together. A file
        // with a higher version is left alone.
        if (version < AiHistoryDb::kSchemaVersion) db.setUserVersion(AiHistoryDb::kSchemaVersion);
        db.exec("COMMIT");
    } catch (...) {
        try {
            // SQLite rolls back by itself on some errors, and then this statement fails because no
            // transaction is open.
            db.exec("ROLLBACK");
        } catch (const SqliteError&) {
            // The failure being passed on says more; the connection closes with `db`.
        }
        throw;
    }
    return db;
}

}  // namespace

AiHistoryDb::AiHistoryDb(DocumentsFolder documentsFolder) : _documentsFolder(std::move(documentsFolder)) {}

AiHistoryDb::DocumentsFolder AiHistoryDb::systemDocumentsFolder() {
    return [] { return userDocumentsFolder(); };
}

SqliteDatabase& AiHistoryDb::_ensure() {
    if (_database) return *_database;
    // An empty function counts as having no folder.
    const std::optional<std::string> folder = _documentsFolder ? _documentsFolder() : std::nullopt;
    if (!folder) throw SqliteError("no documents folder for the history database");
    // Only a database that opened is kept: a failed open is tried again at the next call.
    _database.emplace(openAtCurrentSchema(*folder + "/" + kFileName));
    return *_database;
}

QCoro::Task<> AiHistoryDb::clear() {
    SqliteDatabase& db = _ensure();
    // Table names cannot be bound as SQL parameters, so they are joined in from the fixed list.
    for (const char* table : kTables) db.exec(std::string("DELETE FROM ") + table);
    co_return;
}

// Building the object does not touch the disk; the file is opened at the first call that needs it.
const Provider<std::shared_ptr<AiHistoryDb>> aiHistoryDbProvider{
    [](const ProviderRef&) { return std::make_shared<AiHistoryDb>(); }};

}  // namespace vx
