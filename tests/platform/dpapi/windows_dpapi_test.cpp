// DPAPI itself through WindowsDataProtection.

#include <gtest/gtest.h>
#include <windows.h>
#include <dpapi.h>

#include "platform/dpapi/windows_data_protection.h"

namespace vx::platform {
namespace {

TEST(WindowsDataProtection, SealsForThisUserWithTheDescription) {
  WindowsDataProtection dpapi;
  // The length 15 keeps the zero byte inside the token. With the 70000 letters the text is 70015
  // bytes, more than a 16-bit length could hold.
  const std::string secret = std::string("{\"token\":\"t\0k\"}", 15) + std::string(70000, 's');
  auto blob = dpapi.Protect(secret, "Veltrix settings");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->find("token"), std::string::npos) << "sealed, not stored in clear";
  EXPECT_EQ(dpapi.Unprotect(*blob), secret);
  EXPECT_NE(dpapi.Protect(secret, "Veltrix settings"), blob) << "each seal is fresh";

  // Unprotect gives back the text only, so the description is read with the system's own call. The
  // structure points into the blob's bytes without copying them.
  DATA_BLOB in{static_cast<DWORD>(blob->size()), reinterpret_cast<BYTE*>(blob->data())};
  DATA_BLOB out{};
  wchar_t* description = nullptr;
  // With UI forbidden the call fails instead of prompting. The system allocates both results, and
  // the caller frees them with LocalFree.
  ASSERT_TRUE(::CryptUnprotectData(&in, &description, nullptr, nullptr, nullptr,
                                   CRYPTPROTECT_UI_FORBIDDEN, &out));
  EXPECT_STREQ(description, L"Veltrix settings");
  ::LocalFree(description);
  ::LocalFree(out.pbData);
  EXPECT_EQ(dpapi.Unprotect(*dpapi.Protect("", "Veltrix settings")), "");
}

TEST(WindowsDataProtection, RefusesDamagedOrCutBlobs) {
  WindowsDataProtection dpapi;
  const std::string blob = *dpapi.Protect("secret", "Veltrix settings");
  std::string flipped = blob;
  flipped[flipped.size() - 3] ^= 0x40;
  // In turn: the right length with one bit changed, the last byte missing, the first 10 bytes
  // only, nothing at all, and a text that was never sealed. Each gives nullopt, not an exception.
  for (const std::string& bad : {flipped, blob.substr(0, blob.size() - 1), blob.substr(0, 10),
                                 std::string(), std::string("not a blob")}) {
    EXPECT_EQ(dpapi.Unprotect(bad), std::nullopt) << bad.size();
  }
}

TEST(WindowsDataProtection, AnotherUsersBlobIsRefused) {
  GTEST_SKIP() << "CryptUnprotectData of another user's blob needs a second user account to seal "
                  "it; the test machine has one";
}

TEST(WindowsDataProtection, SecureZeroClearsTheBuffer) {
  std::string secret = "password";
  SecureZero(secret);
  // The bytes are overwritten but the string keeps its length of 8.
  EXPECT_EQ(secret, std::string(8, '\0'));
}

}  // namespace
}  // namespace vx::platform
