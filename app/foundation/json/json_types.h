#pragma once
// The one JSON type of the application: key order and integer-versus-float are behaviour.
#include <nlohmann/json.hpp>

namespace vx {

using Json = nlohmann::ordered_json;

}  // namespace vx
