#include "app/foundation/json/untrusted_json.h"

#include <vector>

#include "app/foundation/json/json.h"

namespace vx {

namespace {

// Builds the tree from the parser's events and stops the parse at the first level too deep.
class BoundedTreeBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit BoundedTreeBuilder(const UntrustedJsonOptions& options) : _options(options) {}

    bool null() { return _put(Json(nullptr)); }
    bool boolean(bool value) { return _put(Json(value)); }
    bool number_integer(number_integer_t value) { return _put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return _put(Json(value)); }
    bool number_float(number_float_t value, const string_t& text) {
        return _options.numbersOutsideIntegerAsText ? _put(Json(text)) : _put(Json(value));
    }
    bool string(string_t& value) { return _put(Json(std::move(value))); }
    bool binary(binary_t& value) { return _put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return _open(Json::object()); }
    bool key(string_t& name) {
        _member = &(*_openValues.back())[name];
        return true;
    }
    bool end_object() { return _close(); }
    bool start_array(std::size_t) { return _open(Json::array()); }
    bool end_array() { return _close(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

    Json take() { return std::move(_root); }

private:
    // Where the next value goes; stable until the next value is placed into the same parent.
    Json* _place(Json value) {
        if (_openValues.empty()) {
            _root = std::move(value);
            return &_root;
        }
        Json& parent = *_openValues.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *_member = std::move(value);
        return _member;
    }
    bool _put(Json value) {
        _place(std::move(value));
        return true;
    }
    bool _open(Json container) {
        if (static_cast<int>(_openValues.size()) >= _options.maxDepth) return false;
        _openValues.push_back(_place(std::move(container)));
        return true;
    }
    bool _close() {
        _openValues.pop_back();
        return true;
    }

    const UntrustedJsonOptions& _options;
    Json _root;
    std::vector<Json*> _openValues;
    Json* _member = nullptr;
};

}  // namespace

std::optional<Json> decodeUntrustedJson(std::string_view text, UntrustedJsonOptions options) {
    BoundedTreeBuilder builder(options);
    if (!Json::sax_parse(text, &builder)) return std::nullopt;
    return builder.take();
}

}  // namespace vx
