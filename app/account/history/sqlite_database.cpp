#include "app/account/history/sqlite_database.h"

#include <mutex>
#include <utility>

#include <sqlite3.h>

#ifndef _WIN32
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vx {
namespace {

#ifndef _WIN32
// Another program can put a FIFO or a device in the place of the database or of its journal, and
// SQLite's own open of a FIFO (and its later reads) wait for ever. Every open SQLite makes goes
// through here: it does not wait, and keeps only a regular file or a folder (SQLite opens the
// folder to sync it).
int openWithoutWaiting(const char* path, int flags, int mode) {
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return -1;
    }
    // SQLite seeds its randomness from this device; a device found elsewhere can wait on its reads.
    const bool randomDevice = std::strcmp(path, "/dev/urandom") == 0 && S_ISCHR(status.st_mode);
    if (!(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) || randomDevice)) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    // The descriptor reads and writes a file on a disk, which never waits; SQLite expects it blocking.
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags < 0 || ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
#endif

// This class is the process's only SQLite user, so the unix VFS's open is replaced for the process,
// once, before its first open.
void boundSqliteOpens() {
#ifndef _WIN32
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (!vfs || vfs->iVersion < 3 || !vfs->xSetSystemCall ||
            vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&openWithoutWaiting)) != SQLITE_OK)
            throw SqliteError("cannot bound SQLite's file opens");
    });
#endif
}

}  // namespace

SqliteDatabase SqliteDatabase::open(const std::string& path) {
    boundSqliteOpens();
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
