#pragma once
// A file that another program can put in place or replace, opened for reading without ever
// waiting. A plain open of a FIFO waits for a writer and a read of a device or a pipe for its
// data, so the open itself does not wait and only a regular file is kept.
#include <cstddef>
#include <filesystem>
#include <string>

namespace vx {

class OutsideFile {
public:
    enum class Status { opened, missing, notRegular, failed };
    enum class Links { follow, refuse };

    // Opens `file` for reading. A link is followed, or with Links::refuse refused as no regular
    // file. Any thread.
    static OutsideFile open(const std::filesystem::path& file, Links links = Links::follow);
#ifndef _WIN32
    // The same for the entry `name` of the open folder `folder`, as openat() reaches it.
    static OutsideFile openAt(int folder, const std::string& name, Links links);
    // The open descriptor (owned by this object), for fstat(); -1 unless opened.
    int descriptor() const { return handle_; }
#endif

    OutsideFile(OutsideFile&& other) noexcept;
    OutsideFile& operator=(OutsideFile&& other) noexcept;
    OutsideFile(const OutsideFile&) = delete;
    OutsideFile& operator=(const OutsideFile&) = delete;
    ~OutsideFile();

    Status status() const { return status_; }
    // Why it is not open: the system's reason, or what lies there instead of a regular file.
    const std::string& why() const { return why_; }
    // Up to `size` bytes from where the last read ended: 0 at the end, -1 on a failure (why()
    // then says which).
    std::ptrdiff_t read(char* buffer, std::size_t size);

private:
    OutsideFile(Status status, std::string why) : status_(status), why_(std::move(why)) {}
    void close();

#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int handle_ = -1;
#endif
    Status status_ = Status::failed;
    std::string why_;
};

}  // namespace vx
