/*
 * Shortens a SHA-256 hex digest to 16 digits (64 bits); trees are hashed through their canonical
 * text, so member order counts.
 */
#include "app/foundation/json/fingerprint.h"

#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/sha256.h"

namespace vx {

std::string shortFingerprint(std::string_view text) { return sha256Hex(text).substr(0, 16); }

std::string jsonFingerprint(const Json& value) { return shortFingerprint(canonicalJson(value)); }

}  // namespace vx
