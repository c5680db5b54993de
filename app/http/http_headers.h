#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

// Header fields in the order they were set; names compare without regard to case.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields);

    // Replaces every field of that name.
    void set(std::string name, std::string value);
    void add(std::string name, std::string value);
    void remove(std::string_view name);
    bool contains(std::string_view name) const;
    // The first value of that name.
    std::optional<std::string> get(std::string_view name) const;

    const std::vector<Field>& fields() const { return _fields; }
    bool empty() const { return _fields.empty(); }

private:
    std::vector<Field> _fields;
};

bool headerNameEquals(std::string_view a, std::string_view b);

}  // namespace vx
