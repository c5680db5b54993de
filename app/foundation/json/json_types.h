#pragma once
// The one JSON type of the application: key order and integer-versus-float are behaviour.
// Headers include this declaration only; code that builds or reads values includes json.h.
#include <nlohmann/json_fwd.hpp>

namespace vx {

using Json = nlohmann::ordered_json;

}  // namespace vx
