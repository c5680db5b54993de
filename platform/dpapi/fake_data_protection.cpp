/*
 * Seals text by XOR behind a marker and a user byte, with a checksum of the plaintext at the end.
 * Opening checks marker and user first, then undoes the XOR and compares the checksum.
 */
#include "platform/dpapi/fake_data_protection.h"

#include <cstdint>

namespace vx::platform {
namespace {

constexpr std::string_view kMagic = "FAKEDPAPI";

std::string Checksum(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
  return std::string(reinterpret_cast<const char*>(&hash), sizeof hash);
}

}  // namespace

std::optional<std::string> FakeDataProtection::Protect(std::string_view plaintext,
                                                       std::string_view) {
  if (failProtect) return std::nullopt;
  std::string blob(kMagic);
  blob.push_back(user);
  // XOR with the same value restores the byte, so Unprotect repeats this step.
  for (char c : plaintext) blob.push_back(static_cast<char>(c ^ 0x5a));
  blob += Checksum(plaintext);
  return blob;
}

std::optional<std::string> FakeDataProtection::Unprotect(std::string_view blob) {
  // The smallest blob is 9 marker bytes, 1 user byte and 4 checksum bytes, 14 in all.
  if (failUnprotect || blob.size() < kMagic.size() + 1 + 4 ||
      blob.substr(0, kMagic.size()) != kMagic || blob[kMagic.size()] != user) {
    return std::nullopt;
  }
  std::string plaintext;
  // The 5 taken off are the user byte and the checksum: a 17-byte blob holds 17 - 9 - 5 = 3 bytes
  // of text.
  for (char c : blob.substr(kMagic.size() + 1, blob.size() - kMagic.size() - 5)) {
    plaintext.push_back(static_cast<char>(c ^ 0x5a));
  }
  if (Checksum(plaintext) != blob.substr(blob.size() - 4)) return std::nullopt;
  return plaintext;
}

}  // namespace vx::platform
