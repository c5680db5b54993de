#pragma once
#include <string>

#include "app/foundation/json/json_types.h"

namespace vx {

// The compact text of a tree: no white space, members in insertion order, non-ASCII written as
// UTF-8, only '"', '\\' and control characters escaped. Fingerprints and "compared as JSON text"
// rules are taken over this text.
//
// A string holding invalid UTF-8 never makes this throw: each invalid byte is written as U+FFFD.
// Such strings cannot come from parsed text (the parser refuses them), only from code.
std::string canonicalJson(const Json& value);

}  // namespace vx
