#include "engine/app_loader.h"

#include <dlfcn.h>

namespace vx::engine {

std::unique_ptr<AppLibrary> AppLibrary::open(const std::filesystem::path& file, std::string& error) {
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "cannot load " + file.string();
        return nullptr;
    }
    void* symbol = ::dlsym(handle, kAppEntrySymbol);
    if (!symbol) {
        error = "no application entry in " + file.string();
        ::dlclose(handle);
        return nullptr;
    }
    auto shutdown = reinterpret_cast<AppShutdown>(::dlsym(handle, kAppShutdownSymbol));
    return std::unique_ptr<AppLibrary>(new AppLibrary(reinterpret_cast<AppEntry>(symbol), shutdown));
}

} // namespace vx::engine
