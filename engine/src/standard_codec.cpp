/*
 * Writes a Value as a type byte followed by its content, and reads it back. Encoding appends to
 * one growing buffer; decoding moves ValueReader's offset through the message, with take()
 * checking the bounds for every read. Both sides count padding from the first byte of the message,
 * so a buffer must hold the message from its beginning. Numbers are little-endian on any host.
 * Malformed input ends in a DecodeError that gives the byte offset.
 */
#include "engine/standard_codec.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vx::engine {

namespace {

// These numbers are part of the message format, so changing one breaks the exchange with the other
// end. 5 has no entry and is read as an unknown type; 14 is there only to be refused by name.
enum TypeByte : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// On such hosts number lists are copied in one memcpy; others go byte by byte through storeLittle
// and loadLittle.
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Sizes other than 2 and 4 give uint64_t, so the bit_cast in the callers refuses to compile for a
// type that is not 2, 4 or 8 bytes wide.
template <std::size_t N>
using UnsignedOfSize = std::conditional_t<N == 2, uint16_t, std::conditional_t<N == 4, uint32_t, uint64_t>>;

// Shifts the lowest byte out first: the 16-bit 0x0102 is stored as 02 01.
template <class T>
void storeLittle(uint8_t* out, T value) {
    auto bits = std::bit_cast<UnsignedOfSize<sizeof(T)>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i, bits >>= 8)
        out[i] = static_cast<uint8_t>(bits & 0xff);
}

template <class T>
T loadLittle(const uint8_t* in) {
    UnsignedOfSize<sizeof(T)> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bits |= static_cast<UnsignedOfSize<sizeof(T)>>(in[i]) << (8 * i);
    return std::bit_cast<T>(bits);
}

// `items` must not point into `out`, since the resize may move the buffer.
template <class T>
void appendNumbers(Bytes& out, const T* items, std::size_t count) {
    const std::size_t start = out.size();
    out.resize(start + count * sizeof(T));
    if constexpr (kLittleEndianHost) {
        // An empty vector may have a null data(), which memcpy must not be given even for zero
        // bytes.
        if (count)
            std::memcpy(out.data() + start, items, count * sizeof(T));
    } else {
        for (std::size_t i = 0; i < count; ++i)
            storeLittle(out.data() + start + i * sizeof(T), items[i]);
    }
}

// Sizes below 254 take one byte; 254 and 255 are markers for a 16-bit or 32-bit size after them.
// So 200 is C8, 300 is FE 2C 01, and 254 itself needs the long form FE FE 00.
void appendSize(Bytes& out, std::size_t size) {
    if (size < 254) {
        out.push_back(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
        out.push_back(254);
        const auto narrow = static_cast<uint16_t>(size);
        appendNumbers(out, &narrow, 1);
    } else if (size <= 0xffffffff) {
        out.push_back(255);
        const auto narrow = static_cast<uint32_t>(size);
        appendNumbers(out, &narrow, 1);
    } else {
        throw std::length_error("a value of " + std::to_string(size) + " elements does not fit in a message");
    }
}

// With 10 bytes written and an alignment of 8, the remainder is 2 and six zeros bring the size to
// 16. An aligned buffer gets nothing.
void appendPadding(Bytes& out, std::size_t alignment) {
    if (const std::size_t misalignment = out.size() % alignment)
        out.insert(out.end(), alignment - misalignment, 0);
}

// Padding comes after the size, whose own length varies. Three int32 at the start of a message
// have the type at 0, the size at 1, two zeros, and the first number at 4. An empty list is padded
// too, and readNumbers expects that.
template <class T>
void appendNumberList(Bytes& out, TypeByte type, const std::vector<T>& items) {
    out.push_back(type);
    appendSize(out, items.size());
    appendPadding(out, sizeof(T));
    appendNumbers(out, items.data(), items.size());
}

void appendRaw(Bytes& out, TypeByte type, const void* data, std::size_t size) {
    out.push_back(type);
    appendSize(out, size);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

} // namespace

// Appends, so values can follow one another in one message. If appendSize throws, the bytes
// written so far stay in `out`.
void appendValue(Bytes& out, const Value& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.push_back(kNull);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<T, int32_t>) {
                out.push_back(kInt32);
                appendNumbers(out, &v, 1);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                out.push_back(kInt64);
                appendNumbers(out, &v, 1);
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(kFloat64);
                // Only a lone double is aligned; a lone int32 or int64 follows its type byte
                // directly, and readValue relies on the same difference.
                appendPadding(out, 8);
                appendNumbers(out, &v, 1);
            } else if constexpr (std::is_same_v<T, std::string>) {
                appendRaw(out, kString, v.data(), v.size());
            } else if constexpr (std::is_same_v<T, Bytes>) {
                appendRaw(out, kUint8List, v.data(), v.size());
            } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
                appendNumberList(out, kInt32List, v);
            } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
                appendNumberList(out, kInt64List, v);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                appendNumberList(out, kFloat64List, v);
            } else if constexpr (std::is_same_v<T, ValueList>) {
                out.push_back(kList);
                appendSize(out, v.size());
                for (const Value& item : v)
                    appendValue(out, item);
            } else {
                out.push_back(kMap);
                appendSize(out, v.size());
                // Entries go out in the map's key order, so equal maps give equal bytes however
                // they were filled, apart from doubles that compare equal with different bits.
                for (const auto& [key, item] : v) {
                    appendValue(out, key);
                    appendValue(out, item);
                }
            }
        },
        value.storage());
}

Bytes encodeMessage(const Value& value) {
    Bytes out;
    appendValue(out, value);
    return out;
}

// The message must be exactly one value: bytes left after it are an error, not ignored.
Value decodeMessage(std::span<const uint8_t> message) {
    if (message.empty())
        throw DecodeError("empty message");
    ValueReader reader(message);
    Value value = reader.read();
    reader.expectEnd();
    return value;
}

Value ValueReader::read() { return readValue(0); }

uint8_t ValueReader::readByte() { return take(1, "message")[0]; }

void ValueReader::expectEnd() const {
    if (!atEnd())
        fail(std::to_string(remaining()) + " trailing bytes");
}

void ValueReader::fail(const std::string& what) const {
    throw DecodeError(what + " at byte " + std::to_string(offset_));
}

// The only place that reads message bytes, after checking the count against what is left. The span
// points into the message, so callers copy from it. On failure the offset has not moved, and the
// error names where the missing bytes should have begun.
std::span<const uint8_t> ValueReader::take(std::size_t count, const char* what) {
    if (count > remaining())
        fail(std::string("truncated ") + what + ": " + std::to_string(count) + " bytes wanted, " +
             std::to_string(remaining()) + " left");
    const auto bytes = data_.subspan(offset_, count);
    offset_ += count;
    return bytes;
}

// Accepts a size written longer than needed: FE 05 00 reads as 5.
std::size_t ValueReader::readSize() {
    const uint8_t first = readByte();
    if (first < 254)
        return first;
    if (first == 254)
        return loadLittle<uint16_t>(take(2, "size").data());
    return loadLittle<uint32_t>(take(4, "size").data());
}

// The skipped bytes may hold anything; only their presence is checked.
void ValueReader::skipPadding(std::size_t alignment) {
    if (const std::size_t misalignment = offset_ % alignment)
        take(alignment - misalignment, "padding");
}

template <class T>
std::vector<T> ValueReader::readNumbers(const char* what) {
    const std::size_t count = readSize();
    skipPadding(sizeof(T));
    // Dividing instead of multiplying keeps a huge count from overflowing, and the check precedes
    // the allocation. With 16 bytes left, a claim of a million int32 is compared with 4 and fails.
    if (count > remaining() / sizeof(T))
        fail(std::string("truncated ") + what + ": " + std::to_string(count) + " elements claimed, " +
             std::to_string(remaining()) + " bytes left");
    const auto bytes = take(count * sizeof(T), what);
    std::vector<T> items(count);
    if constexpr (kLittleEndianHost) {
        if (count)
            std::memcpy(items.data(), bytes.data(), bytes.size());
    } else {
        for (std::size_t i = 0; i < count; ++i)
            items[i] = loadLittle<T>(bytes.data() + i * sizeof(T));
    }
    return items;
}

// `depth` is the number of lists and maps around this value, 0 at the top. Each branch must
// consume the bytes in the order appendValue writes them.
Value ValueReader::readValue(std::size_t depth) {
    const uint8_t type = readByte();
    switch (type) {
    case kNull: return Value();
    case kTrue: return Value(true);
    case kFalse: return Value(false);
    case kInt32: return Value(loadLittle<int32_t>(take(4, "int32").data()));
    case kInt64: return Value(loadLittle<int64_t>(take(8, "int64").data()));
    case kFloat64:
        skipPadding(8);
        return Value(loadLittle<double>(take(8, "float64").data()));
    case kString: {
        const auto bytes = take(readSize(), "text");
        return Value(std::string(bytes.begin(), bytes.end()));
    }
    case kUint8List: {
        const auto bytes = take(readSize(), "byte list");
        return Value(Bytes(bytes.begin(), bytes.end()));
    }
    case kInt32List: return Value(readNumbers<int32_t>("int32 list"));
    case kInt64List: return Value(readNumbers<int64_t>("int64 list"));
    case kFloat64List: return Value(readNumbers<double>("float64 list"));
    case kList:
    case kMap: {
        // Checked before going deeper, so a message of nested list headers cannot exhaust the
        // stack.
        if (depth >= kMaxValueNesting)
            fail("lists and maps nested deeper than " + std::to_string(kMaxValueNesting));
        const std::size_t count = readSize();
        // Every element takes at least one byte, which bounds what a forged count can reserve.
        const std::size_t minimumBytes = type == kMap ? 2 : 1;
        // With 10 bytes left a list may claim up to 10 entries and a map up to 5, as a key and its
        // value need a byte each.
        if (count > remaining() / minimumBytes)
            fail("truncated " + std::string(type == kMap ? "map" : "list") + ": " + std::to_string(count) +
                 " entries claimed, " + std::to_string(remaining()) + " bytes left");
        if (type == kList) {
            ValueList list;
            list.reserve(count);
            for (std::size_t i = 0; i < count; ++i)
                list.push_back(readValue(depth + 1));
            return Value(std::move(list));
        }
        ValueMap map;
        for (std::size_t i = 0; i < count; ++i) {
            // Key and value are read in separate statements because the order of evaluating
            // function arguments is not fixed.
            Value key = readValue(depth + 1);
            Value item = readValue(depth + 1);
            // Our encoder writes keys in order, so the end is the right place almost always.
            const std::size_t before = map.size();
            map.emplace_hint(map.end(), std::move(key), std::move(item));
            // Two entries under one key would make one of them win silently; such a map was garbled.
            if (map.size() == before)
                fail("duplicate map key");
        }
        return Value(std::move(map));
    }
    // Steps back over the type byte so that the error points at it; fail() throws, so control does
    // not reach the next case.
    case kFloat32List: --offset_; fail("unsupported value type 14 (float32 list)");
    default: --offset_; fail("unknown value type " + std::to_string(type));
    }
}

} // namespace vx::engine
