/*
 * Loads an application library and looks up its entry and shutdown functions, through the Windows
 * loader or through dlopen. A file that does not load or has no entry gives null with the reason
 * in `error`; a missing shutdown function is no failure. On success the handle is dropped without
 * being closed, so the code stays mapped and both function pointers stay valid.
 */
#include "engine/app_loader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "engine/utf8_path.h"

namespace vx::engine {

#ifdef _WIN32
namespace {

// The system's words and code, as the platform's lines give them ("The specified module could not
// be found. (error 126)"); the engine stands below the platform layer and asks the system itself.
std::string SystemReason(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast and the LocalFree. A code without text leaves `words` empty, so only the number is
    // returned.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words(text ? text : L"", length);
    if (text) ::LocalFree(text);
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ')) words.pop_back();
    const std::string number = "error " + std::to_string(code);
    return words.empty() ? number : utf8FromPath(std::filesystem::path(words)) + " (" + number + ")";
}

}  // namespace

// Never freed, for the same reason as RTLD_NODELETE below.
std::unique_ptr<AppLibrary> AppLibrary::open(const std::filesystem::path& file, std::string& error) {
    HMODULE module = ::LoadLibraryW(file.c_str());
    if (!module) {
        error = "cannot load " + utf8FromPath(file) + ": " + SystemReason(::GetLastError());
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
    // RTLD_NOW makes an unresolved function fail here, with a message, rather than at a later
    // call. RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
    // afterwards.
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
