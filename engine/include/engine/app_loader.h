#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vx::engine {

class BinaryMessenger;

// What the engine hands to the application's entry. The pointers stay valid until the engine
// shuts down.
struct AppContext {
    BinaryMessenger* messenger = nullptr;   // the application's end of the channels
    std::vector<std::string> arguments;     // the executable's arguments after the program name
    void* view = nullptr;                   // the host window the application draws into
    std::filesystem::path assetsDir;
};

using AppEntry = int (*)(const AppContext*);
using AppShutdown = void (*)();

inline constexpr const char* kAppEntrySymbol = "vx_app_main";
// Optional: lets the application release its objects while the toolkit is still alive.
inline constexpr const char* kAppShutdownSymbol = "vx_app_shutdown";

// The compiled application, loaded once and never unloaded: unloading a library that registered
// QML types crashes at exit.
class AppLibrary {
public:
    static std::unique_ptr<AppLibrary> open(const std::filesystem::path& file, std::string& error);

    AppEntry entry() const { return entry_; }
    AppShutdown shutdown() const { return shutdown_; }

private:
    AppLibrary(AppEntry entry, AppShutdown shutdown) : entry_(entry), shutdown_(shutdown) {}
    AppEntry entry_;
    AppShutdown shutdown_;
};

} // namespace vx::engine
