#pragma once

#include <stdexcept>
#include <string>

struct sqlite3;

namespace vx {

// A failed SQLite call, with SQLite's own message.
class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One open SQLite connection; closed when destroyed. Move-only. Any thread, one at a time.
class SqliteDatabase {
public:
    // Opens the file, creating it when missing. Throws SqliteError.
    static SqliteDatabase open(const std::string& path);

    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    ~SqliteDatabase();

    // Runs statements that yield no rows. Throws SqliteError.
    void exec(const std::string& sql);
    int userVersion();
    void setUserVersion(int version);

private:
    explicit SqliteDatabase(sqlite3* handle) : _handle(handle) {}

    sqlite3* _handle = nullptr;
};

}  // namespace vx
