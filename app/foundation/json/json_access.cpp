/*
 * Reads untyped JSON without converting it, reporting a wrong kind or a missing member as an empty
 * optional or a null pointer. The strict readers judge a single value, memberAt() finds one by
 * key, and the typed getters combine the lookup with a kind check. The pointers refer into the
 * caller's tree, so changing that tree can invalidate them.
 */
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json.h"

#include <limits>

namespace vx {

std::optional<std::int64_t> strictInt(const Json& value) {
    // The library's is_number_integer() is also true for unsigned numbers, which need the range
    // check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // 9223372036854775807 still fits; 9223372036854775808 is one too many and gives none,
        // where a plain cast would turn it negative.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
    }
    return std::nullopt;
}

std::optional<bool> strictBool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return std::nullopt;
}

const std::string* strictString(const Json& value) {
    return value.is_string() ? value.get_ptr<const std::string*>() : nullptr;
}

std::optional<int> strictPort(const Json& value) {
    const auto n = strictInt(value);
    // So 1 and 65535 pass, while 0, 65536 and 443.0 give none; the range check also makes the
    // narrowing to int lossless.
    if (!n || *n < 1 || *n > 65535) return std::nullopt;
    return static_cast<int>(*n);
}

const Json* memberAt(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    // A member that is present but null gives a pointer to that null value, unlike a missing key.
    return it == object.end() ? nullptr : &*it;
}

Json* memberAt(Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json* objectAt(const Json& object, std::string_view key) {
    const Json* member = memberAt(object, key);
    return member && member->is_object() ? member : nullptr;
}

Json* objectAt(Json& object, std::string_view key) {
    Json* member = memberAt(object, key);
    return member && member->is_object() ? member : nullptr;
}

const Json* arrayAt(const Json& object, std::string_view key) {
    const Json* member = memberAt(object, key);
    return member && member->is_array() ? member : nullptr;
}

Json* arrayAt(Json& object, std::string_view key) {
    Json* member = memberAt(object, key);
    return member && member->is_array() ? member : nullptr;
}

const std::string* stringAt(const Json& object, std::string_view key) {
    const Json* member = memberAt(object, key);
    return member ? strictString(*member) : nullptr;
}

// A null result can mean either no such member or a member that held null; use memberAt() first
// where the difference matters.
Json takeMember(Json& object, std::string_view key) {
    if (!object.is_object()) return Json();
    const auto it = object.find(key);
    if (it == object.end()) return Json();
    // Moved out before the erase destroys the element. Erasing shifts the later members of an
    // ordered object, so pointers taken into it earlier must not be used afterwards.
    Json value = std::move(*it);
    object.erase(it);
    return value;
}

bool isTextAt(const Json& object, std::string_view key, std::string_view text) {
    const std::string* s = stringAt(object, key);
    return s && *s == text;
}

}  // namespace vx
