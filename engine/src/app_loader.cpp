#include "engine/app_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "engine/utf8_path.h"

namespace vx::engine {

#ifdef _WIN32
// Never freed, for the same reason as RTLD_NODELETE below.
std::unique_ptr<AppLibrary> AppLibrary::open(const std::filesystem::path& file, std::string& error) {
    HMODULE module = ::LoadLibraryW(file.c_str());
    if (!module) {
        error = "cannot load " + utf8FromPath(file) + " (error " + std::to_string(::GetLastError()) + ")";
        return nullptr;
    }
    auto symbol = reinterpret_cast<void*>(::GetProcAddress(module, kAppEntrySymbol));
    if (!symbol) {
        error = "no application entry in " + utf8FromPath(file);
        ::FreeLibrary(module);
        return nullptr;
    }
    auto shutdown = reinterpret_cast<AppShutdown>(
        reinterpret_cast<void*>(::GetProcAddress(module, kAppShutdownSymbol)));
    return std::unique_ptr<AppLibrary>(new AppLibrary(reinterpret_cast<AppEntry>(symbol), shutdown));
}
#else
std::unique_ptr<AppLibrary> AppLibrary::open(const std::filesystem::path& file, std::string& error) {
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "cannot load " + utf8FromPath(file);
        return nullptr;
    }
    void* symbol = ::dlsym(handle, kAppEntrySymbol);
    if (!symbol) {
        error = "no application entry in " + utf8FromPath(file);
        ::dlclose(handle);
        return nullptr;
    }
    auto shutdown = reinterpret_cast<AppShutdown>(::dlsym(handle, kAppShutdownSymbol));
    return std::unique_ptr<AppLibrary>(new AppLibrary(reinterpret_cast<AppEntry>(symbol), shutdown));
}
#endif

} // namespace vx::engine
