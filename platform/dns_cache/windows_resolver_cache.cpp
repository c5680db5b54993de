/*
 * Flushes the DNS cache through a function looked up at run time, and reports whether that
 * function exists.
 */
#include "platform/dns_cache/windows_resolver_cache.h"

#include <windows.h>

namespace vx::platform {

bool WindowsResolverCache::FlushResolverCache() {
  HMODULE library = ::LoadLibraryW(L"dnsapi.dll");
  if (!library) return false;
  using Flush = BOOL(WINAPI*)();
  auto flush = reinterpret_cast<Flush>(
      reinterpret_cast<void*>(::GetProcAddress(library, "DnsFlushResolverCache")));
  if (flush) flush();
  ::FreeLibrary(library);
  // The pointer is only compared with null here; after FreeLibrary it must not be called.
  return flush != nullptr;
}

}  // namespace vx::platform
