/*
 * Opens a file for reading on Windows and keeps the handle only when it leads to a regular file on
 * a disk; otherwise the caller gets an object with a status and a reason but no handle. The checks
 * after a successful open ask the handle, not the name, so a file put under that name in the
 * meantime cannot change the answer. One object owns the handle: a move hands it over and the
 * destructor closes it.
 */
#include "bounded_input/outside_file.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace vx {
namespace {

std::string systemReason(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

}  // namespace

OutsideFile OutsideFile::open(const std::filesystem::path& file, Links links) {
    // A pipe's name opens at once or fails busy; a read of it, of a console or of a device would
    // wait for their data, so only a file on a disk is kept.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (links == Links::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // The share flags let other programs write, rename or delete the file while it is open here.
    // Without FILE_SHARE_WRITE this open would also fail while another program has the file open
    // for writing.
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {Status::missing, systemReason(error)};
        if (error == ERROR_PIPE_BUSY) return {Status::notRegular, "it is a pipe, no file on a disk"};
        // CreateFileW without FILE_FLAG_BACKUP_SEMANTICS refuses a folder with the same access
        // error as a protected file, so the attributes tell them apart. `error` was saved first,
        // as this call can overwrite it.
        const DWORD attributes = ::GetFileAttributesW(file.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return {Status::notRegular, "it is a folder, no regular file"};
        }
        return {Status::failed, systemReason(error)};
    }
    OutsideFile opened(Status::opened, {});
    opened.handle_ = handle;
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        opened.close();
        return {Status::notRegular, "it is a pipe or a device, no file on a disk"};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        // Taken before close(), because CloseHandle can replace the last error.
        const DWORD error = ::GetLastError();
        opened.close();
        return {Status::failed, systemReason(error)};
    }
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        opened.close();
        return {Status::notRegular, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "it is a folder, no regular file"
                                                                                        : "it is a link, which is not followed"};
    }
    return opened;
}

OutsideFile::OutsideFile(OutsideFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), status_(other.status_), why_(std::move(other.why_)) {}

OutsideFile& OutsideFile::operator=(OutsideFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        status_ = other.status_;
        why_ = std::move(other.why_);
    }
    return *this;
}

OutsideFile::~OutsideFile() { close(); }

void OutsideFile::close() {
    if (handle_) ::CloseHandle(handle_);
    handle_ = nullptr;
}

std::ptrdiff_t OutsideFile::read(char* buffer, std::size_t size) {
    if (!handle_) return -1;
    // ReadFile takes a 32-bit count: 4 GiB cast directly would become 0 and look like the end of
    // the file. Larger requests are cut to 1 GiB, so the caller has to read on until 0.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer, chunk, &got, nullptr)) {
        why_ = systemReason(::GetLastError());
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

}  // namespace vx
