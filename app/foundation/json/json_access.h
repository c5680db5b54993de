#pragma once
// Strict readers for untyped trees: each answers "absent" for a value of the wrong kind instead
// of converting it, so 443.0 is no port, true is no integer and "1" is no number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/foundation/json/json_types.h"

namespace vx {

// An integer number (signed or unsigned, within int64); never a float, however round, nor a bool.
std::optional<std::int64_t> strictInt(const Json& value);
std::optional<bool> strictBool(const Json& value);
// The string itself, or nullptr for any other kind. Valid as long as the tree is.
const std::string* strictString(const Json& value);
// An integer from 1 to 65535.
std::optional<int> strictPort(const Json& value);

// Members of an object: nullptr when `object` is no object, the key is missing, or (for the
// typed getters) the member has another kind.
const Json* memberAt(const Json& object, std::string_view key);
Json* memberAt(Json& object, std::string_view key);
const Json* objectAt(const Json& object, std::string_view key);
Json* objectAt(Json& object, std::string_view key);
const Json* arrayAt(const Json& object, std::string_view key);
Json* arrayAt(Json& object, std::string_view key);
const std::string* stringAt(const Json& object, std::string_view key);

// Removes the member and returns it; null when `object` has no such member.
Json takeMember(Json& object, std::string_view key);

// True when the member is a string equal to `text`.
bool isTextAt(const Json& object, std::string_view key, std::string_view text);

}  // namespace vx
