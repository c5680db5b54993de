#pragma once
// Whether a Windows test program runs under Wine rather than on Windows: Wine's ntdll exports
// wine_get_version, Windows' does not.

#include <windows.h>

namespace vx::test {

inline bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace vx::test
