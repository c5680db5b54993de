/*
 * Checks what the codecs and other users of Value rely on: the kind chosen at construction, an
 * ordering that makes values usable as map keys, typed access and the debug text. Kind is part of
 * a value's identity, so the same number held as int32, int64 or double gives three different
 * values.
 */
#include "engine/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vx::engine {
namespace {

TEST(ValueTest, IntegersKeepTheKindTheyWereGiven) {
    // Kept as a typed constant so that it can be widened to 64 bits before 1 is added; adding in
    // 32 bits would overflow.
    const int32_t int32Max = std::numeric_limits<int32_t>::max();
    // The text case guards against a C++ trap: a string literal converts to bool more readily than
    // to std::string, so without a constructor of its own "7" would become true.
    struct Case {
        Value value;
        Value::Kind kind;
    } cases[] = {
        {Value(7), Value::Kind::Int32},
        {Value(int32Max), Value::Kind::Int32},
        {Value(int64_t{int32Max} + 1), Value::Kind::Int64},
        {Value(int64_t{7}), Value::Kind::Int64},
        {Value(7LL), Value::Kind::Int64},
        {Value(int16_t{7}), Value::Kind::Int32},
        {Value(uint16_t{65535}), Value::Kind::Int32},
        {Value(7.0), Value::Kind::Double},
        {Value(true), Value::Kind::Bool},
        {Value("7"), Value::Kind::String},
        {Value(nullptr), Value::Kind::Null},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.kind(), c.kind) << c.value;
    // Same number, different kinds: never equal.
    EXPECT_NE(Value(7), Value(int64_t{7}));
    EXPECT_NE(Value(7), Value(7.0));
    EXPECT_NE(Value(Bytes{1}), Value(std::vector<int32_t>{1}));
}

// A std::map needs a consistent order, which the plain < on doubles does not give once NaN is
// involved. Here NaN equals itself and sorts after 1.0.
TEST(ValueTest, AnyValueCanKeyAMap) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ValueMap map;
    map[Value(nan)] = Value(1);
    map[Value(nan)] = Value(2);
    map[Value(0.0)] = Value(3);
    map[Value(-0.0)] = Value(4);
    map[Value(1)] = Value(5);
    map[Value(int64_t{1})] = Value(6);
    map[Value(ValueList{Value(1)})] = Value(7);
    map[Value(ValueMap{{Value("k"), Value()}})] = Value(8);
    // Eight writes leave six keys: the second NaN replaces the first, and -0.0 lands on the entry
    // of 0.0.
    EXPECT_EQ(map.size(), 6u);
    EXPECT_EQ(map[Value(nan)], Value(2));
    EXPECT_EQ(map[Value(0.0)], Value(4));
    EXPECT_EQ(Value(std::vector<double>{nan}), Value(std::vector<double>{nan}));
    EXPECT_LT(Value(1.0), Value(nan));
}

TEST(ValueTest, AccessorsReportTheWrongKind) {
    const Value map(ValueMap{{Value("state"), Value("running")}, {Value(1), Value("numeric key")}});
    ASSERT_NE(map.find("state"), nullptr);
    EXPECT_EQ(map.find("state")->as<std::string>(), "running");
    // The entry keyed by the number 1 is not found by the text "1", since a lookup does not
    // convert between kinds.
    EXPECT_EQ(map.find("1"), nullptr);
    EXPECT_EQ(map.find("message"), nullptr);
    // Looking up a key in something that is not a map gives null and does not throw.
    EXPECT_EQ(Value("state").find("state"), nullptr);

    EXPECT_EQ(Value(int64_t{5}).getIf<int32_t>(), nullptr);
    try {
        (void)Value(int64_t{5}).as<int32_t>();
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "value is int64, not int32");
    }
}

TEST(ValueTest, DebugTextShowsKinds) {
    const Value value(ValueMap{
        {Value("list"), Value(ValueList{Value(1), Value(int64_t{2}), Value(3.0), Value(), Value(false)})},
        {Value("typed"), Value(ValueList{Value(Bytes{0x0f, 0xa0}), Value(std::vector<int64_t>{-1})})},
        {Value("text"), Value("a\"b\n\x01")},
    });
    // Entries come out in key order, so "text" precedes "typed" although it was written after it.
    // The L suffix and the .0 keep int64 and double apart from int32.
    EXPECT_EQ(value.toDebugString(),
              "{\"list\": [1, 2L, 3.0, null, false], \"text\": \"a\\\"b\\n\\x01\", \"typed\": [bytes[0f, a0], int64[-1]]}");
}

} // namespace
} // namespace vx::engine
