/*
 * Gives Value a total order, a lookup by text key and a readable form for debugging. Comparison
 * first looks at the kind and only then at the content, through SameKindCompare, which returns to
 * Value's own operator for nested values. Maps keep their keys by this order, so a change to it
 * also changes which keys count as duplicates and the order in which entries are encoded. The
 * debug text is built by one recursive function appending to a single string.
 */
#include "engine/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <stdexcept>

namespace vx::engine {

namespace {

// The built-in comparison leaves NaN unordered, which would break a map with such a key. Here NaN
// equals NaN and sorts after every other number, infinity included. 0.0 and -0.0 are equivalent,
// so they are one key.
std::weak_ordering compareDoubles(double a, double b) {
    const bool aNan = std::isnan(a);
    const bool bNan = std::isnan(b);
    if (aNan || bNan)
        return aNan == bNan ? std::weak_ordering::equivalent
                            : (aNan ? std::weak_ordering::greater : std::weak_ordering::less);
    if (a < b)
        return std::weak_ordering::less;
    if (b < a)
        return std::weak_ordering::greater;
    return std::weak_ordering::equivalent;
}

// The first difference decides, and a prefix sorts first: [1, 2] comes before [1, 2, 0], and both
// before [1, 3].
template <class T, class Compare>
std::weak_ordering compareSequences(const T& a, const T& b, Compare compare) {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(), compare);
}

// Doubles, alone or inside a vector, have overloads of their own so that NaN is handled by
// compareDoubles; the template takes the kinds whose own <=> is enough.
struct SameKindCompare {
    std::weak_ordering operator()(std::monostate, std::monostate) const { return std::weak_ordering::equivalent; }
    std::weak_ordering operator()(double a, double b) const { return compareDoubles(a, b); }
    std::weak_ordering operator()(const std::vector<double>& a, const std::vector<double>& b) const {
        return compareSequences(a, b, compareDoubles);
    }
    std::weak_ordering operator()(const ValueMap& a, const ValueMap& b) const {
        return compareSequences(a, b, [](const auto& x, const auto& y) {
            // Values matter only when the keys are equal: {1: 9} sorts before {2: 0}, but after
            // {1: 3}.
            const std::weak_ordering keys = x.first <=> y.first;
            return keys != 0 ? keys : x.second <=> y.second;
        });
    }
    template <class T>
    std::weak_ordering operator()(const T& a, const T& b) const { return a <=> b; }
};

std::string formatDouble(double v) {
    // NaN and infinity go first, since the check for a point or exponent below would turn them
    // into "nan.0" and "inf.0".
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buffer[32];
    // to_chars gives the shortest text that reads back as the same double, at most 24 characters,
    // so the buffer cannot run out.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    std::string text(buffer, end);
    // Keep doubles recognisable next to integers.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

void appendQuoted(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // char may be signed; without the cast, bytes from 0x80 up would be negative, count as
        // control characters and give a negative index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            // Other control characters become two hex digits, 0x1b giving \x1b. Bytes from 0x80 up
            // pass unchanged, which keeps UTF-8 text readable.
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\x";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// The prefix tells typed number lists from general ones: int32[1, 2] is a vector of int32_t, [1,
// 2] a list of values.
template <class T, class Format>
void appendSequence(std::string& out, const char* prefix, const T& items, Format format) {
    out += prefix;
    out += '[';
    bool first = true;
    for (const auto& item : items) {
        if (!first)
            out += ", ";
        first = false;
        format(out, item);
    }
    out += ']';
}

void appendDebug(std::string& out, const Value& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, int32_t>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                // The suffix tells a lone int64 from an int32, 5L from 5; inside an int64 list the
                // prefix already does so.
                out += std::to_string(v) + "L";
            } else if constexpr (std::is_same_v<T, double>) {
                out += formatDouble(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                appendQuoted(out, v);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                appendSequence(out, "bytes", v, [](std::string& o, uint8_t b) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    o += kHex[b >> 4];
                    o += kHex[b & 0xf];
                });
            } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
                appendSequence(out, "int32", v, [](std::string& o, int32_t i) { o += std::to_string(i); });
            } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
                appendSequence(out, "int64", v, [](std::string& o, int64_t i) { o += std::to_string(i); });
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                appendSequence(out, "float64", v, [](std::string& o, double d) { o += formatDouble(d); });
            } else if constexpr (std::is_same_v<T, ValueList>) {
                appendSequence(out, "", v, [](std::string& o, const Value& item) { appendDebug(o, item); });
            } else {
                out += '{';
                bool first = true;
                for (const auto& [key, item] : v) {
                    if (!first)
                        out += ", ";
                    first = false;
                    appendDebug(out, key);
                    out += ": ";
                    appendDebug(out, item);
                }
                out += '}';
            }
        },
        value.storage());
}

} // namespace

// Different kinds are never equal, even for the same number: an int32 1 and an int64 1 are two
// separate map keys.
std::weak_ordering operator<=>(const Value& a, const Value& b) {
    if (a.storage_.index() != b.storage_.index())
        return a.storage_.index() <=> b.storage_.index();
    return std::visit(
        [&b](const auto& x) -> std::weak_ordering {
            using T = std::decay_t<decltype(x)>;
            // The indexes are equal here, so get_if cannot return null.
            return SameKindCompare{}(x, *std::get_if<T>(&b.storage_));
        },
        a.storage_);
}

// Finds text keys only. Null means that this is not a map or has no such key; a key stored with a
// null value gives a pointer to that value. The pointer refers into this map and lasts only as
// long as the entry does.
const Value* Value::find(std::string_view key) const {
    const ValueMap* map = getIf<ValueMap>();
    if (!map)
        return nullptr;
    const auto it = map->find(Value(std::string(key)));
    return it == map->end() ? nullptr : &it->second;
}

std::string Value::toDebugString() const {
    std::string out;
    appendDebug(out, *this);
    return out;
}

// These names end up in error messages, here and in the method codec, where a string is likewise
// called "text".
const char* Value::kindName(Kind kind) {
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int32: return "int32";
    case Kind::Int64: return "int64";
    case Kind::Double: return "double";
    case Kind::String: return "text";
    case Kind::Bytes: return "byte list";
    case Kind::Int32List: return "int32 list";
    case Kind::Int64List: return "int64 list";
    case Kind::DoubleList: return "double list";
    case Kind::List: return "list";
    case Kind::Map: return "map";
    }
    // Reached only by a number cast to Kind that matches no enumerator.
    return "unknown";
}

void Value::throwWrongKind(Kind wanted) const {
    throw std::invalid_argument(std::string("value is ") + kindName(kind()) + ", not " + kindName(wanted));
}

std::ostream& operator<<(std::ostream& out, const Value& value) { return out << value.toDebugString(); }

} // namespace vx::engine
