#include "app/settings/plain_file_access.h"

#include <QSaveFile>

#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#endif

#include "bounded_input/bounded_file.h"
#include "engine/utf8_path.h"

namespace vx {

namespace {

QString qtPath(const std::filesystem::path& file) { return QString::fromStdString(engine::utf8FromPath(file)); }

}  // namespace

std::filesystem::file_type PlainFileAccess::type(const std::filesystem::path& file, std::string& why) const {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
    if (status.type() == std::filesystem::file_type::none) why = error.message();
    return status.type();
}

std::optional<std::filesystem::path> PlainFileAccess::linkTarget(const std::filesystem::path& link,
                                                                 std::string& why) const {
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(link, error);
    if (error) {
        why = error.message();
        return std::nullopt;
    }
    return target;
}

std::optional<std::string> PlainFileAccess::read(const std::filesystem::path& file, std::size_t maxBytes,
                                                 std::string& why) const {
    // Through the open that never waits: a FIFO put in the file's place after its kind was told
    // would otherwise hold the start until something wrote into it.
    BoundedFile read = readBoundedFileStart(file, maxBytes);
    if (read.status != BoundedFile::Status::read) {
        why = read.why;
        return std::nullopt;
    }
    return std::move(read.bytes);
}

bool PlainFileAccess::rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string& why) const {
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING: an entry at `to` fails the move.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return true;
    why = std::system_category().message(static_cast<int>(::GetLastError()));
    return false;
#else
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    why = std::generic_category().message(errno);
    return false;
#endif
}

bool PlainFileAccess::replace(const std::filesystem::path& file, std::string_view bytes, std::string& why) const {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    QSaveFile out(qtPath(file));
    if (!out.open(QIODevice::WriteOnly)) {
        why = out.errorString().toStdString();
        return false;
    }
    // commit() alone is not enough: on a full disk it has answered true for a file that came out
    // empty, since the bytes it still held failed to go out only as it closed.
    const auto size = static_cast<qint64>(bytes.size());
    if (out.write(bytes.data(), size) != size || !out.flush() || out.error() != QFileDevice::NoError) {
        why = out.errorString().toStdString();
        out.cancelWriting();
        out.commit();
        return false;
    }
    // commit() syncs too, but takes a failed sync for a success.
    if (!sync(out, why)) {
        out.cancelWriting();
        out.commit();
        return false;
    }
    if (!out.commit()) {
        why = out.errorString().toStdString();
        return false;
    }
    return true;
}

bool PlainFileAccess::sync(QFileDevice& file, std::string& why) const {
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
    if (handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle)) return true;
    why = std::system_category().message(static_cast<int>(::GetLastError()));
#else
    if (::fsync(file.handle()) == 0) return true;
    why = std::generic_category().message(errno);
#endif
    return false;
}

bool PlainFileAccess::remove(const std::filesystem::path& file, std::string& why) const {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) why = error.message();
    return !error;
}

}  // namespace vx
