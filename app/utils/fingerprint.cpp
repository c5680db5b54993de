/*
 * Shortens a SHA-256 to its first 16 hex digits, 64 bits; JSON is made canonical first.
 */
#include "app/utils/fingerprint.h"

#include "app/utils/json_canonical.h"
#include "app/utils/sha256.h"

namespace vx {

std::string shortFingerprint(std::string_view text) { return sha256Hex(text).substr(0, 16); }

std::string jsonFingerprint(const Json& value) { return shortFingerprint(canonicalJson(value)); }

}  // namespace vx
