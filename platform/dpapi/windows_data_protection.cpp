/*
 * Passes the bytes to DPAPI and copies its answer into a string. The output buffer is allocated by
 * DPAPI, so both directions release it with LocalFree after copying. Any failure becomes an empty
 * result without its error code.
 */
#include "platform/dpapi/windows_data_protection.h"

#include <windows.h>
#include <dpapi.h>

#include <limits>

#include "platform/win32api/wide_text.h"

namespace vx::platform {
namespace {

// DATA_BLOB holds its length in a DWORD; a larger size would be cut off by the cast in BlobOf.
bool Fits(std::string_view bytes) {
  return bytes.size() <= std::numeric_limits<DWORD>::max();
}

// Borrows the bytes without copying, so they must outlive the blob. The const_cast is there
// because pbData is not a const pointer, though the calls only read their input.
DATA_BLOB BlobOf(std::string_view bytes) {
  return {static_cast<DWORD>(bytes.size()),
          reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

void SecureZero(std::string& bytes) {
  if (!bytes.empty()) ::SecureZeroMemory(bytes.data(), bytes.size());
}

std::optional<std::string> WindowsDataProtection::Protect(std::string_view plaintext,
                                                          std::string_view description) {
  if (!Fits(plaintext)) return std::nullopt;
  DATA_BLOB in = BlobOf(plaintext);
  DATA_BLOB out{};
  const std::wstring text = Utf8ToWide(description);
  if (!::CryptProtectData(&in, text.c_str(), nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return std::nullopt;
  }
  std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return sealed;
}

std::optional<std::string> WindowsDataProtection::Unprotect(std::string_view blob) {
  if (!Fits(blob)) return std::nullopt;
  DATA_BLOB in = BlobOf(blob);
  DATA_BLOB out{};
  // The null second argument means that the description stored with the blob is not asked for.
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
    return std::nullopt;
  }
  std::string plaintext(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // The buffer held the secret: cleared before DPAPI's memory is given back.
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return plaintext;
}

}  // namespace vx::platform
