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

inline constexpr const char* kAppEntrySymbol = "vx_app_main";

// The compiled application, loaded once and never unloaded: unloading a library that registered
// QML types crashes at exit.
class AppLibrary {
public:
    static std::unique_ptr<AppLibrary> open(const std::filesystem::path& file, std::string& error);

    AppEntry entry() const { return entry_; }

private:
    explicit AppLibrary(AppEntry entry) : entry_(entry) {}
    AppEntry entry_;
};

} // namespace vx::engine
