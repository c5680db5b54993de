/*
 * Draws bytes from OpenSSL's random generator and shapes them into text or a number. When the
 * generator cannot deliver, both public functions throw rather than return predictable values.
 */
#include "app/connection/probes/secure_random.h"

#include <stdexcept>
#include <vector>

#include <openssl/rand.h>

namespace vx {
namespace {

std::vector<unsigned char> draw(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
        throw std::runtime_error("no secure random bytes");
    }
    return bytes;
}

}  // namespace

std::string secureHexNonce(std::size_t bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : draw(bytes)) {
        // High half first, so the byte 0x3f becomes "3f".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

std::uint16_t secureMessageId() {
    const std::vector<unsigned char> bytes = draw(2);
    // The bytes 0x12 and 0x34 give 0x1234.
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace vx
