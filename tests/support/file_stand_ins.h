#pragma once
// What another program can leave in a file's place: a FIFO (an open for reading waits for a
// writer), a folder, a socket, and a link to /dev/zero (a read never ends). Every test of a reader
// runs through all four.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vx::test {

enum class StandIn { fifo, folder, socket, linkToDevZero };

inline const std::vector<StandIn>& everyStandIn() {
    static const std::vector<StandIn> all{StandIn::fifo, StandIn::folder, StandIn::socket, StandIn::linkToDevZero};
    return all;
}

inline std::string nameOf(StandIn standIn) {
    switch (standIn) {
        case StandIn::fifo: return "a FIFO";
        case StandIn::folder: return "a folder";
        case StandIn::socket: return "a socket";
        case StandIn::linkToDevZero: return "a link to /dev/zero";
    }
    return "?";
}

// Replaces whatever is at `file` (its folder is made when missing). Throws when it cannot.
inline void putInPlace(StandIn standIn, const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove_all(file);
    bool made = false;
    switch (standIn) {
        case StandIn::fifo:
            made = ::mkfifo(file.c_str(), 0600) == 0;
            break;
        case StandIn::folder:
            made = std::filesystem::create_directory(file);
            break;
        case StandIn::socket: {
            // The bound name stays when the socket is closed: nothing listens behind it.
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = file.string();
            if (path.size() >= sizeof address.sun_path) throw std::runtime_error(path + " is too long for a socket");
            std::memcpy(address.sun_path, path.data(), path.size());
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (fd >= 0) ::close(fd);
            break;
        }
        case StandIn::linkToDevZero:
            std::filesystem::create_symlink("/dev/zero", file);
            made = true;
            break;
    }
    if (!made) throw std::runtime_error("cannot put " + nameOf(standIn) + " at " + file.string());
}

// A file the program or its host reads as they start, below a home whose data home is "data" and
// whose runtime folder is "run".
struct FileReadAtStart {
    const char* name;
    const char* file;
    bool readByTheHost;
};

inline void PrintTo(const FileReadAtStart& read, std::ostream* out) { *out << read.name; }

inline std::vector<FileReadAtStart> filesReadAtStart(bool hostOnly) {
    const std::vector<FileReadAtStart> all = {
        {"PlainSettings", "data/VXVPN/settings.json", false},
        {"ProtectionKey", "data/veltrix-emulation/dpapi/user.key", true},
        {"ProtectedSettings", "data/Veltrix/preferences.dpapi", true},
        {"RegistryHiveWithTheWindowPlacement", "data/veltrix-emulation/registry.json", true},
        {"RegistryLock", "data/veltrix-emulation/registry.json.lock", true},
        {"VolatileRegistryHive", "run/veltrix-emulation/registry-volatile.json", true},
        {"DnsRuleLock", "run/veltrix-emulation/dns-rule.lock", true},
        {"TunnelAdapterTable", "data/veltrix-emulation/tunnel-adapters.json", true},
        {"WintunDeviceTable", "data/veltrix-emulation/wintun-devices.json", true},
        {"SessionLogs", "data/Veltrix/logs", true},
    };
    std::vector<FileReadAtStart> chosen;
    for (const FileReadAtStart& read : all) {
        if (read.readByTheHost || !hostOnly) chosen.push_back(read);
    }
    return chosen;
}

// Opens a FIFO for writing again and again while it lives: a reader waiting on it goes on, so that
// a test of a read that must not wait reports the wait instead of hanging in it.
class FifoRelease {
public:
    explicit FifoRelease(std::filesystem::path file)
        : thread_([this, file = std::move(file)] {
              while (!stop_) {
                  const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (writer >= 0) ::close(writer);
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~FifoRelease() {
        stop_ = true;
        thread_.join();
    }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Watches a step that must never wait on `file`: once `bound` has passed with the step still going,
// it releases the FIFO there (see FifoRelease), so that the step ends and the test reports the
// wait (waited()) instead of hanging in it. A bound against a hang, never a speed.
class FifoWatch {
public:
    FifoWatch(std::filesystem::path file, std::chrono::milliseconds bound)
        : thread_([this, file = std::move(file), bound] {
              std::unique_lock lock(mutex_);
              if (stopped_.wait_for(lock, bound, [this] { return stop_; })) return;
              waited_ = true;
              std::optional<FifoRelease> release(std::in_place, file);
              stopped_.wait(lock, [this] { return stop_; });
          }) {}
    ~FifoWatch() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool waited() const { return waited_; }

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;  // under mutex_
    std::atomic<bool> waited_{false};
    std::thread thread_;
};

}  // namespace vx::test
