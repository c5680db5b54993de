/*
 * Seals and opens blobs with AES-256-GCM under a key file that the first Protect creates. Both
 * directions load the key from disk on each call, after the key folder has passed its check, and
 * wipe it from memory on return. They rebuild the same associated data from the format version,
 * the user id and the description, so a change to any of these makes opening fail. Key problems
 * are reported on the console, while a malformed blob or a failed cipher step gives only an empty
 * result.
 */
#include "platform/dpapi/linux_data_protection.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <memory>

#include "bounded_input/outside_file.h"
#include "platform/console/console_log.h"
#include "platform/files/linux_file_system.h"

namespace vx::platform {
namespace {

constexpr unsigned char kVersion = 1;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Version, nonce and the two length bytes: 1 + 12 + 2 = 15. With an empty description and
// plaintext a blob is 15 + 16 = 31 bytes.
constexpr std::size_t kHeaderSize = 1 + kNonceSize + 2;
constexpr std::string_view kAadLabel = "veltrix-dpapi";

struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  // Clears the key on every return path; OPENSSL_cleanse is used because a plain memset of a dying
  // object may be optimized away.
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Continues after a short write and retries one interrupted by a signal; any other error, or a
// write of zero bytes, gives false.
bool WriteExactly(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Through the open that never waits: a FIFO, a socket or a device in the key's place is refused
// at once, as a file of the wrong owner, mode or size is; `why` then says which.
bool ReadKeyFile(const std::filesystem::path& file, Key& key, std::string& why) {
  OutsideFile opened = OutsideFile::open(file, OutsideFile::Links::refuse);
  if (opened.status() != OutsideFile::Status::opened) {
    why = opened.why();
    return false;
  }
  struct stat st {};
  // The checks use the open descriptor, not the path, so they concern the very file that is read
  // below. Mode 0600 passes; 0640 fails, since 0640 & 077 leaves 040.
  if (::fstat(opened.descriptor(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
      st.st_size != static_cast<off_t>(kKeySize)) {
    why = "it is no private key of this user (its owner, mode or size is wrong)";
    return false;
  }
  // Straight into the key: no copy of it is left behind in a buffer.
  auto* into = reinterpret_cast<char*>(key.bytes.data());
  // A read may return fewer bytes than asked for, so the loop goes on until all 32 are there; an
  // early end counts as failure.
  for (std::size_t have = 0; have < kKeySize;) {
    const std::ptrdiff_t got = opened.read(into + have, kKeySize - have);
    if (got <= 0) {
      why = got < 0 ? opened.why() : "it ended early";
      return false;
    }
    have += static_cast<std::size_t>(got);
  }
  return true;
}

// Written under a temporary name of its own and linked into place, so a reader never sees half a
// key and two threads or processes creating it at once end up sharing one.
bool CreateKeyFile(const std::filesystem::path& file) {
  Key fresh;
  if (RAND_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) != 1) return false;
  std::string temporary = file.string() + ".new-XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return false;
  // The bytes are synced before the link below gives them their final name, so that name should
  // not appear for a key still missing from disk.
  bool ok = WriteExactly(fd, fresh.bytes.data(), fresh.bytes.size()) && ::fsync(fd) == 0;
  // close() stands first in the expression so that the descriptor is released even when writing
  // failed.
  ok = ::close(fd) == 0 && ok;
  // link() never replaces an existing file. EEXIST means another creator was first: its key stays,
  // this one is discarded, and the caller reads the winner's.
  if (ok && ::link(temporary.c_str(), file.c_str()) != 0 && errno != EEXIST) ok = false;
  ::unlink(temporary.c_str());
  return ok;
}

// Protect passes create as true, Unprotect as false: a newly made key could not open a blob that
// already exists. The key is filled in only when the result is true.
bool LoadKey(const std::filesystem::path& folder, const std::filesystem::path& file, bool create,
             Key& key) {
  if (const std::error_code error = EnsurePrivateDirectoryAt(folder)) {
    ConsoleLine("[dpapi]", "the key folder " + folder.string() + " cannot be used: " + error.message());
    return false;
  }
  std::string why;
  if (ReadKeyFile(file, key, why)) return true;
  struct stat st {};
  // A key is made only when nothing at all has this name. lstat also sees a dangling link, and a
  // file that was refused above is never replaced, since a new key would make the existing blobs
  // unreadable; it goes on to the second read, which reports the reason.
  if (::lstat(file.c_str(), &st) != 0) {
    if (!create || errno != ENOENT) {
      ConsoleLine("[dpapi]", "the protection key " + file.string() + " cannot be read: " + why);
      return false;
    }
    if (!CreateKeyFile(file)) {
      ConsoleLine("[dpapi]", "the protection key " + file.string() + " could not be made");
      return false;
    }
  }
  // Made here, or by another thread or process since the first read: either way whole.
  if (ReadKeyFile(file, key, why)) return true;
  ConsoleLine("[dpapi]", "the protection key " + file.string() + " cannot be read: " + why);
  return false;
}

std::string AssociatedData(std::string_view description) {
  std::string aad(kAadLabel);
  aad.push_back(static_cast<char>(kVersion));
  const auto uid = static_cast<std::uint32_t>(::geteuid());
  // The user id goes in as four bytes, highest first: 1000 becomes 00 00 03 E8.
  for (int shift = 24; shift >= 0; shift -= 8) aad.push_back(static_cast<char>(uid >> shift));
  // The length takes two bytes, so the description must not exceed 65535 bytes; Protect checks
  // this, and in Unprotect the value comes from a two-byte field.
  aad.push_back(static_cast<char>(description.size() >> 8));
  aad.push_back(static_cast<char>(description.size() & 0xff));
  aad.append(description);
  return aad;
}

// EVP updates take int lengths; larger inputs go through in pieces.
template <typename Update>
bool UpdateInPieces(EVP_CIPHER_CTX* ctx, Update update, const unsigned char* in, std::size_t size,
                    unsigned char* out) {
  // 1 << 30 fits in an int. GCM gives out as many bytes as it takes in, so input and output
  // advance by the same offset.
  constexpr std::size_t kPiece = 1 << 30;
  std::size_t done = 0;
  // The body runs once even for empty input, making a single update of length zero.
  do {
    const std::size_t piece = std::min(kPiece, size - done);
    int written = 0;
    if (update(ctx, out + done, &written, in + done, static_cast<int>(piece)) != 1) return false;
    done += piece;
  } while (done < size);
  return true;
}

const unsigned char* Bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

void SecureZero(std::string& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

LinuxDataProtection::LinuxDataProtection(std::filesystem::path keyFolder)
    : keyFolder_(std::move(keyFolder)) {}

std::filesystem::path LinuxDataProtection::KeyFile() const { return keyFolder_ / "user.key"; }

std::optional<std::string> LinuxDataProtection::Protect(std::string_view plaintext,
                                                        std::string_view description) {
  if (description.size() > 0xffff) return std::nullopt;
  Key key;
  if (!LoadKey(keyFolder_, KeyFile(), true, key)) return std::nullopt;

  // A 3-byte description and a 5-byte plaintext give 15 + 3 + 5 + 16 = 39 bytes.
  std::string blob(kHeaderSize + description.size() + plaintext.size() + kTagSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kVersion;
  // Each blob needs a fresh nonce, because GCM loses its protection when one repeats under the
  // same key. Sealing the same text twice therefore gives different blobs.
  if (RAND_bytes(out + 1, static_cast<int>(kNonceSize)) != 1) return std::nullopt;
  out[1 + kNonceSize] = static_cast<unsigned char>(description.size() >> 8);
  out[2 + kNonceSize] = static_cast<unsigned char>(description.size() & 0xff);
  std::copy(description.begin(), description.end(), blob.begin() + kHeaderSize);
  unsigned char* cipherOut = out + kHeaderSize + description.size();

  const std::string aad = AssociatedData(description);
  Cipher ctx(EVP_CIPHER_CTX_new());
  int written = 0;
  // The order matters: the cipher is chosen first, then the nonce length, and only then are key
  // and nonce set. The associated data goes in with a null output before the plaintext, and the
  // tag can be fetched only after the final call.
  bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), out + 1) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &written, Bytes(aad), static_cast<int>(aad.size())) ==
          1 &&
      UpdateInPieces(ctx.get(), EVP_EncryptUpdate, Bytes(plaintext), plaintext.size(), cipherOut) &&
      EVP_EncryptFinal_ex(ctx.get(), cipherOut + plaintext.size(), &written) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          cipherOut + plaintext.size()) == 1;
  if (!ok) return std::nullopt;
  return blob;
}

std::optional<std::string> LinuxDataProtection::Unprotect(std::string_view blob) {
  if (blob.size() < kHeaderSize + kTagSize) return std::nullopt;
  const unsigned char* in = Bytes(blob);
  if (in[0] != kVersion) return std::nullopt;
  const std::size_t descriptionSize =
      (static_cast<std::size_t>(in[1 + kNonceSize]) << 8) | in[2 + kNonceSize];
  // The length field is not yet authenticated, so it is held against the real size first; without
  // this check the subtraction for cipherSize could wrap around.
  if (blob.size() < kHeaderSize + descriptionSize + kTagSize) return std::nullopt;
  const std::string_view description = blob.substr(kHeaderSize, descriptionSize);
  const std::size_t cipherSize = blob.size() - kHeaderSize - descriptionSize - kTagSize;
  const unsigned char* cipherIn = in + kHeaderSize + descriptionSize;
  std::array<unsigned char, kTagSize> tag{};
  std::copy(cipherIn + cipherSize, cipherIn + cipherSize + kTagSize, tag.begin());

  Key key;
  if (!LoadKey(keyFolder_, KeyFile(), false, key)) return std::nullopt;

  // The description comes from the blob itself, so the caller need not supply it; an altered one
  // changes this data and the tag no longer matches.
  const std::string aad = AssociatedData(description);
  std::string plaintext(cipherSize, '\0');
  auto* plainOut = reinterpret_cast<unsigned char*>(plaintext.data());
  Cipher ctx(EVP_CIPHER_CTX_new());
  int written = 0;
  // The expected tag has to be set before the final call, which does the comparison; only its
  // success makes the plaintext valid.
  bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), in + 1) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &written, Bytes(aad), static_cast<int>(aad.size())) ==
          1 &&
      UpdateInPieces(ctx.get(), EVP_DecryptUpdate, cipherIn, cipherSize, plainOut) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plainOut + cipherSize, &written) == 1;
  if (!ok) {
    // Decryption writes plaintext before the tag is checked; none of it may linger.
    SecureZero(plaintext);
    return std::nullopt;
  }
  return plaintext;
}

}  // namespace vx::platform
