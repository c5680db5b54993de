#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vx::engine {

class Value;

using Bytes = std::vector<uint8_t>;
using ValueList = std::vector<Value>;
using ValueMap = std::map<Value, Value>;

// One value that crosses a channel. The kinds stay apart: an int32 never turns into an int64 or a
// double, and a byte list is not a list of numbers, because receivers decide on the kind.
class Value {
public:
    using Storage = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, Bytes,
                                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>,
                                 ValueList, ValueMap>;

    // In the order of Storage's alternatives.
    enum class Kind { Null, Bool, Int32, Int64, Double, String, Bytes, Int32List, Int64List, DoubleList, List, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool v) : storage_(v) {}
    Value(int32_t v) : storage_(v) {}
    Value(int64_t v) : storage_(v) {}
    Value(double v) : storage_(v) {}
    Value(const char* v) : storage_(std::string(v)) {}
    Value(std::string v) : storage_(std::move(v)) {}
    Value(Bytes v) : storage_(std::move(v)) {}
    Value(std::vector<int32_t> v) : storage_(std::move(v)) {}
    Value(std::vector<int64_t> v) : storage_(std::move(v)) {}
    Value(std::vector<double> v) : storage_(std::move(v)) {}
    Value(ValueList v) : storage_(std::move(v)) {}
    Value(ValueMap v) : storage_(std::move(v)) {}

    // Other integer types: narrow ones become int32, wide signed ones int64. Unsigned 32- and 64-bit
    // numbers have no lossless kind, so they must be cast by the caller.
    template <std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, int32_t> && !std::same_as<T, int64_t> &&
                 !(std::unsigned_integral<T> && sizeof(T) >= 4))
    Value(T v)
        : storage_(static_cast<std::conditional_t<(sizeof(T) <= 4), int32_t, int64_t>>(v)) {}
    template <std::unsigned_integral T>
        requires(sizeof(T) >= 4)
    Value(T) = delete;
    // Without this a pointer would silently become a bool.
    template <class T>
    Value(const T*) = delete;

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    const Storage& storage() const { return storage_; }

    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInt32() const { return kind() == Kind::Int32; }
    bool isInt64() const { return kind() == Kind::Int64; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isString() const { return kind() == Kind::String; }
    bool isBytes() const { return kind() == Kind::Bytes; }
    bool isInt32List() const { return kind() == Kind::Int32List; }
    bool isInt64List() const { return kind() == Kind::Int64List; }
    bool isDoubleList() const { return kind() == Kind::DoubleList; }
    bool isList() const { return kind() == Kind::List; }
    bool isMap() const { return kind() == Kind::Map; }

    template <class T>
    const T* getIf() const { return std::get_if<T>(&storage_); }
    template <class T>
    T* getIf() { return std::get_if<T>(&storage_); }

    // Throws std::invalid_argument naming both kinds when the value holds another kind.
    template <class T>
    const T& as() const {
        if (const T* v = getIf<T>())
            return *v;
        throwWrongKind(kindOf<T>());
    }

    // The entry under a text key of a map; null when this is not a map or has no such entry.
    const Value* find(std::string_view key) const;

    std::string toDebugString() const;

    // A total order over all values (kind first, then content) so that any value can key a map.
    // NaN equals NaN and sorts after every other double; -0.0 equals 0.0.
    friend std::weak_ordering operator<=>(const Value& a, const Value& b);
    friend bool operator==(const Value& a, const Value& b) { return (a <=> b) == 0; }

    static const char* kindName(Kind kind);

private:
    template <class T, std::size_t I = 0>
    static constexpr Kind kindOf() {
        if constexpr (std::is_same_v<T, std::variant_alternative_t<I, Storage>>)
            return static_cast<Kind>(I);
        else
            return kindOf<T, I + 1>();
    }
    [[noreturn]] void throwWrongKind(Kind wanted) const;

    Storage storage_;
};

std::ostream& operator<<(std::ostream& out, const Value& value);

} // namespace vx::engine
