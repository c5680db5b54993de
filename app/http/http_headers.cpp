/*
 * Stores header fields as a flat list that is scanned from the front, so a name may occur several
 * times and the earliest field wins a lookup. Every name comparison goes through headerNameEquals.
 */
#include "app/http/http_headers.h"

#include <algorithm>

namespace vx {

// Folds only the ASCII letters, whatever the locale. The sizes are compared first, which keeps
// std::equal from reading past b.
bool headerNameEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

HttpHeaders::HttpHeaders(std::initializer_list<Field> fields) {
    for (const Field& field : fields) add(field.first, field.second);
}

void HttpHeaders::set(std::string name, std::string value) {
    // Must come before the move, as it still reads the name. The new field lands at the end, not
    // in the old one's place.
    remove(name);
    add(std::move(name), std::move(value));
}

void HttpHeaders::add(std::string name, std::string value) {
    _fields.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(_fields, [&](const Field& field) { return headerNameEquals(field.first, name); });
}

bool HttpHeaders::contains(std::string_view name) const { return get(name).has_value(); }

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
    for (const Field& field : _fields)
        if (headerNameEquals(field.first, name)) return field.second;
    return std::nullopt;
}

}  // namespace vx
