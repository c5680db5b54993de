#include "app/account/history/sqlite_database.h"

#include <utility>

#include <sqlite3.h>

namespace vx {

SqliteDatabase SqliteDatabase::open(const std::string& path) {
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        throw SqliteError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(handle, 2000);
    return SqliteDatabase(handle);
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept {
    if (this != &other) {
        sqlite3_close(_handle);
        _handle = std::exchange(other._handle, nullptr);
    }
    return *this;
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close(_handle); }

void SqliteDatabase::exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(_handle, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw SqliteError(message);
    }
}

int SqliteDatabase::userVersion() {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(_handle, "PRAGMA user_version", -1, &statement, nullptr) != SQLITE_OK) {
        throw SqliteError(sqlite3_errmsg(_handle));
    }
    int version = 0;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW) throw SqliteError(sqlite3_errmsg(_handle));
    return version;
}

void SqliteDatabase::setUserVersion(int version) { exec("PRAGMA user_version = " + std::to_string(version)); }

}  // namespace vx
