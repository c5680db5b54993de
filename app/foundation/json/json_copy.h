#pragma once
#include "app/foundation/json/json.h"

namespace vx {

// A fully independent copy: a transform changes only this, never its argument.
inline Json deepCopy(const Json& value) { return Json(value); }

}  // namespace vx
