/*
 * Pins the binary message format byte for byte, then checks that values survive a round trip and
 * that damaged messages are refused. Each value starts with a type byte; texts, lists and maps
 * follow it with a size, and wider numbers are padded to their alignment. The fixed byte tables
 * catch a mistake made alike in the encoder and the decoder, which a round trip alone would miss.
 * richValue supplies one broad value to both the round trip and the truncation test, while
 * nestedLists builds the messages on either side of the nesting limit.
 */
#include "engine/standard_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx::engine {
namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The parentheses matter: with braces the result would be a list of two bytes, the count and the
// value, instead of `count` copies.
Bytes repeated(std::size_t count, uint8_t byte) { return Bytes(count, byte); }

// Sizes, padding and byte order exactly as the other end of the channels lays them out.
TEST(StandardCodecTest, WireFormat) {
    // The two texts reach the longer size forms. 254 is itself the marker for a two-byte size, so
    // a size of 254 is written 254, 254, 0. 65536 does not fit in two bytes, so it is written as
    // the marker 255 and then 0, 0, 1, 0, lowest byte first.
    const std::string text254(254, 'a');
    const std::string text65536(65536, 'b');
    struct Case {
        const char* name;
        Value value;
        Bytes bytes;
    } cases[] = {
        {"null", Value(), {0}},
        {"true", Value(true), {1}},
        {"false", Value(false), {2}},
        {"int32", Value(-2), {3, 0xfe, 0xff, 0xff, 0xff}},
        {"int64", Value(int64_t{0x80000000}), {4, 0, 0, 0, 0x80, 0, 0, 0, 0}},
        {"float64 aligned to 8", Value(1.0), concat({{6}, repeated(7, 0), {0, 0, 0, 0, 0, 0, 0xf0, 0x3f}})},
        {"empty text", Value(""), {7, 0}},
        {"utf-8 text", Value("h\xc3\xa9"), {7, 3, 'h', 0xc3, 0xa9}},
        {"size 254 takes three bytes", Value(text254),
         concat({{7, 254, 254, 0}, Bytes(text254.begin(), text254.end())})},
        {"size 65536 takes five bytes", Value(text65536),
         concat({{7, 255, 0, 0, 1, 0}, Bytes(text65536.begin(), text65536.end())})},
        {"byte list", Value(Bytes{1, 2}), {8, 2, 1, 2}},
        {"int32 list aligned to 4", Value(std::vector<int32_t>{1}), {9, 1, 0, 0, 1, 0, 0, 0}},
        {"int64 list aligned to 8", Value(std::vector<int64_t>{1}), concat({{10, 1}, repeated(6, 0), {1}, repeated(7, 0)})},
        {"empty float64 list still aligned", Value(std::vector<double>{}), concat({{11, 0}, repeated(6, 0)})},
        {"list", Value(ValueList{Value(1), Value("a")}), {12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'}},
        {"map", Value(ValueMap{{Value("k"), Value()}}), {13, 1, 7, 1, 'k', 0}},
        {"alignment counts from the message start", Value(ValueList{Value("ab"), Value(0.5)}),
         concat({{12, 2, 7, 2, 'a', 'b', 6}, repeated(1, 0), {0, 0, 0, 0, 0, 0, 0xe0, 0x3f}})},
    };
    // In the last case the type byte 6 is at offset 6, so one padding byte brings the double to
    // offset 8. Counting from the start of the double's own value would give seven padding bytes
    // instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeMessage(c.value), c.bytes);
        EXPECT_EQ(decodeMessage(c.bytes), c.value);
    }
}

// Collects the edge values of each kind. The 64-bit list includes the 32-bit maximum, which must
// not shrink to int32 on the way. The text with a zero byte is built with its length, 8, since a
// plain literal would end at "nul". The keys int32 1 and int64 1 must remain two entries.
Value richValue() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return Value(ValueMap{
        {Value("null"), Value()},
        {Value("bools"), Value(ValueList{Value(true), Value(false)})},
        {Value("int32"), Value(ValueList{Value(std::numeric_limits<int32_t>::min()),
                                         Value(std::numeric_limits<int32_t>::max()), Value(0)})},
        {Value("int64"), Value(ValueList{Value(int64_t{std::numeric_limits<int32_t>::max()}),
                                         Value(int64_t{std::numeric_limits<int32_t>::max()} + 1),
                                         Value(std::numeric_limits<int64_t>::min()),
                                         Value(std::numeric_limits<int64_t>::max())})},
        {Value("doubles"), Value(ValueList{Value(0.1), Value(-0.0), Value(nan), Value(inf), Value(-inf)})},
        {Value("texts"), Value(ValueList{Value(""), Value("Подключено ✓"), Value(std::string("nul\0byte", 8))})},
        {Value("bytes"), Value(Bytes{0, 0xff, 0x7f})},
        {Value("typed"), Value(ValueList{Value(std::vector<int32_t>{-1, 2}), Value(std::vector<int64_t>{-3}),
                                         Value(std::vector<double>{1.5, nan}), Value(Bytes{})})},
        {Value("empties"), Value(ValueList{Value(ValueList{}), Value(ValueMap{})})},
        {Value(int32_t{1}), Value("int32 key")},
        {Value(int64_t{1}), Value("int64 key, a different entry")},
        {Value(ValueList{Value("composite key")}), Value(ValueMap{{Value("nested"), Value(ValueMap{{Value(2.5), Value()}})}})},
    });
}

// NaN does not spoil the comparison, because Value counts one NaN as equal to another. The two
// kind checks at the end look at list items by position: item 0 of "int64" is the 32-bit maximum
// held as int64, and item 1 of "int32" is the same number held as int32.
TEST(StandardCodecTest, EveryKindRoundTripsWithItsKind) {
    const Value value = richValue();
    const Value decoded = decodeMessage(encodeMessage(value));
    EXPECT_EQ(decoded, value) << decoded;
    EXPECT_EQ(decoded.toDebugString(), value.toDebugString());
    EXPECT_TRUE(decoded.find("int64")->as<ValueList>()[0].isInt64());
    EXPECT_TRUE(decoded.find("int32")->as<ValueList>()[1].isInt32());
}

// No proper prefix can be a whole message: the outer map states its 12 entries up front, so a cut
// at whatever point leaves something owed. Size 0 covers the empty message.
TEST(StandardCodecTest, EveryTruncationIsADecodeError) {
    const Bytes message = encodeMessage(richValue());
    for (std::size_t size = 0; size < message.size(); ++size) {
        // A copy of exactly `size` bytes, so AddressSanitizer sees any read past the end.
        const Bytes prefix(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_THROW(decodeMessage(prefix), DecodeError) << "size " << size;
    }
}

// Each level is a list (12) of one item (1), and the innermost item is a null. A depth of 2 gives
// 12, 1, 12, 1, 0.
Bytes nestedLists(std::size_t depth) {
    Bytes message;
    for (std::size_t i = 0; i < depth; ++i)
        message.insert(message.end(), {12, 1});
    message.push_back(0);
    return message;
}

// The huge sizes must be compared with the bytes that are left before memory is set aside for
// them. The int32 list claims 0x40000000 items; times 4 that is 2^32 bytes, which would wrap to 0
// in 32-bit arithmetic and seem to fit.
TEST(StandardCodecTest, GarbledInputIsADecodeError) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"empty", {}, "empty message"},
        {"trailing byte", {0, 0}, "1 trailing bytes at byte 1"},
        {"type 5", {5}, "unknown value type 5 at byte 0"},
        {"type 15", {15}, "unknown value type 15"},
        {"float32 list", {14, 0}, "unsupported value type 14 (float32 list)"},
        {"text claiming 4 GiB", {7, 255, 0xff, 0xff, 0xff, 0xff, 'a'}, "truncated text: 4294967295 bytes wanted, 1 left"},
        {"list claiming 4 G items", {12, 255, 0xff, 0xff, 0xff, 0xff, 0}, "truncated list"},
        {"map claiming 4 G entries", {13, 255, 0xff, 0xff, 0xff, 0xff, 0, 0}, "truncated map"},
        {"float64 list claiming 4 G items",
         concat({{11, 255, 0xff, 0xff, 0xff, 0xff}, repeated(2, 0), repeated(8, 0)}), "truncated float64 list"},
        {"int32 list claiming 1 G items", concat({{9, 255, 0, 0, 0, 0x40}, repeated(3, 0)}),
         "truncated int32 list"},
        {"size cut short", {7, 254, 1}, "truncated size"},
        {"padding cut short", {6, 0, 0}, "truncated padding"},
        {"duplicate map key", {13, 2, 7, 1, 'k', 0, 7, 1, 'k', 1}, "duplicate map key"},
        {"nested too deep", nestedLists(kMaxValueNesting + 1), "nested deeper than 128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decodeMessage(c.bytes);
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError& e) {
            // Only a part of the text has to match, so a case may leave out details such as the
            // byte position.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The limit itself is still allowed: 128 lists around a null decode, and one more list is
    // refused.
    EXPECT_NO_THROW(decodeMessage(nestedLists(kMaxValueNesting)));
}

} // namespace
} // namespace vx::engine
