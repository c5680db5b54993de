/*
 * Produces canonical text with a single dump() call, where indent -1 selects the compact form.
 */
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/json.h"

namespace vx {

std::string canonicalJson(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vx
