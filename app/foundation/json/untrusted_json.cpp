/*
 * Applies the bounded decoder template to the application's Json type, passing the caller's
 * options through unchanged.
 */
#include "app/foundation/json/untrusted_json.h"

#include "app/foundation/json/json.h"

namespace vx {

std::optional<Json> decodeUntrustedJson(std::string_view text, UntrustedJsonOptions options) {
    return decodeBoundedJson<Json>(text, options);
}

}  // namespace vx
