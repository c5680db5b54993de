#pragma once
// The one way to decode JSON text that did not come from this process (a file, an answer, a
// child's output). The tree's copy, comparison and text form recurse, so a value nested deeper
// than anything real is refused before it exists.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vx {

inline constexpr int kMaxBoundedJsonDepth = 64;

struct BoundedJsonOptions {
    int maxDepth = kMaxBoundedJsonDepth;
    // A number that is no 64-bit integer becomes the text it was sent as, so the digits of an
    // over-long id survive instead of turning into a rounded float.
    bool numbersOutsideIntegerAsText = false;
};

namespace bounded_json_detail {

// Builds the tree from the parser's events and stops the parse at the first level too deep.
template <class JsonType>
class BoundedTreeBuilder {
public:
    using number_integer_t = typename JsonType::number_integer_t;
    using number_unsigned_t = typename JsonType::number_unsigned_t;
    using number_float_t = typename JsonType::number_float_t;
    using string_t = typename JsonType::string_t;
    using binary_t = typename JsonType::binary_t;

    explicit BoundedTreeBuilder(const BoundedJsonOptions& options) : _options(options) {}

    bool null() { return _put(JsonType(nullptr)); }
    bool boolean(bool value) { return _put(JsonType(value)); }
    bool number_integer(number_integer_t value) { return _put(JsonType(value)); }
    bool number_unsigned(number_unsigned_t value) { return _put(JsonType(value)); }
    bool number_float(number_float_t value, const string_t& text) {
        return _options.numbersOutsideIntegerAsText ? _put(JsonType(text)) : _put(JsonType(value));
    }
    bool string(string_t& value) { return _put(JsonType(std::move(value))); }
    bool binary(binary_t& value) { return _put(JsonType::binary(std::move(value))); }
    bool start_object(std::size_t) { return _open(JsonType::object()); }
    bool key(string_t& name) {
        _member = &(*_openValues.back())[name];
        return true;
    }
    bool end_object() { return _close(); }
    bool start_array(std::size_t) { return _open(JsonType::array()); }
    bool end_array() { return _close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    JsonType take() { return std::move(_root); }

private:
    // Where the next value goes; stable until the next value is placed into the same parent.
    JsonType* _place(JsonType value) {
        if (_openValues.empty()) {
            _root = std::move(value);
            return &_root;
        }
        JsonType& parent = *_openValues.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *_member = std::move(value);
        return _member;
    }
    bool _put(JsonType value) {
        _place(std::move(value));
        return true;
    }
    bool _open(JsonType container) {
        if (static_cast<int>(_openValues.size()) >= _options.maxDepth) return false;
        _openValues.push_back(_place(std::move(container)));
        return true;
    }
    bool _close() {
        _openValues.pop_back();
        return true;
    }

    const BoundedJsonOptions& _options;
    JsonType _root;
    std::vector<JsonType*> _openValues;
    JsonType* _member = nullptr;
};

}  // namespace bounded_json_detail

// The value of the whole text, or none when it is no JSON (empty text included), is not UTF-8 or
// nests arrays and objects deeper than `maxDepth`.
template <class JsonType>
std::optional<JsonType> decodeBoundedJson(std::string_view text, BoundedJsonOptions options = {}) {
    bounded_json_detail::BoundedTreeBuilder<JsonType> builder(options);
    if (!JsonType::sax_parse(text, &builder)) return std::nullopt;
    return builder.take();
}

}  // namespace vx
