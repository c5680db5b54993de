#pragma once
// The SHA-256 of some bytes in lower-case hexadecimal, as the stand-in core echoes what it read;
// tests compute the same of what they sent.

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

#include <string>

namespace fake_core {

inline std::string Sha256Hex(const std::string& bytes) {
#ifdef _WIN32
  unsigned char digest[32];
  const unsigned int length = sizeof digest;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return "";
  const bool hashed =
      BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                 static_cast<ULONG>(bytes.size()), digest, length) == 0;
  BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!hashed) return "";
#else
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
#endif
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace fake_core
