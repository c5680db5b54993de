/*
 * Checks the JSON helpers and the text functions beside them: canonical writing, copying, bounded
 * decoding, fingerprints, strict access, UTF-8 and UTF-16 order. Canonical text is the common
 * yardstick, since it keeps member order and number kinds and so shows any difference between two
 * trees. The fingerprint is taken over that same text, which makes it depend on member order too.
 * Decoding of foreign text is compared with the JSON library's own parser.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/foundation/json/fingerprint.h"
#include "app/foundation/json/json_access.h"
#include "app/foundation/json/json_canonical.h"
#include "app/foundation/json/json_copy.h"
#include "app/foundation/json/sha256.h"
#include "app/foundation/json/untrusted_json.h"
#include "app/foundation/text/utf16_order.h"
#include "app/foundation/text/utf8.h"

namespace vx {
namespace {

// Member z stays ahead of a, and 443 and 443.0 stay an integer and a float. Control characters
// below a space are escaped, by short form where JSON has one, while DEL, the slash and letters
// beyond ASCII pass through as they are.
TEST(CanonicalJson, KeepsOrderKindsAndEscapesOnlyWhatJsonNeeds) {
    Json v = Json::object();
    v["z"] = 443;
    v["a"] = 443.0;
    v["s"] = std::string("q\"b\\s\b\t\n\f\r\x01\x1f\x7f/яß😀");
    EXPECT_EQ(canonicalJson(v),
              "{\"z\":443,\"a\":443.0,\"s\":\"q\\\"b\\\\s\\b\\t\\n\\f\\r\\u0001\\u001f\x7f/яß😀\"}");
}

TEST(CanonicalJson, WritesInvalidUtf8AsReplacementInsteadOfThrowing) {
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape.
    const Json v = std::string("a\xff" "b");
    EXPECT_EQ(canonicalJson(v), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(DeepCopy, IsIndependentOfTheOriginal) {
    Json original = Json::parse(R"({"a":{"b":[1,2]}})");
    Json copy = deepCopy(original);
    // Changes an array two levels down, where a copy that shared its inner values would alter the
    // original as well.
    copy["a"]["b"].push_back(3);
    EXPECT_EQ(canonicalJson(original), R"({"a":{"b":[1,2]}})");
}

// Each level opens an object and an array, so the depth is twice the argument: nested(2) is 4
// deep. That is why the depth tests pass half the bound.
std::string nested(int levels) {
    std::string text;
    for (int level = 0; level < levels; ++level) text += R"({"a":[)";
    text += "1";
    for (int level = 0; level < levels; ++level) text += "]}";
    return text;
}

// Within the depth bound the tree is exactly the library's own; past it, and for anything that is
// no JSON, there is none.
TEST(UntrustedJson, DecodesAsTheLibraryDoesWithinTheDepthBound) {
    const std::vector<std::string> accepted = {
        R"({"b":1,"a":[true,null,1.5,-2,18446744073709551615,"é"],"b":{"c":"d"}})",
        "[]",
        "\"text\"",
        "0",
        nested(kMaxUntrustedJsonDepth / 2),
    };
    // The repeated key b in the first text is included on purpose of comparison: whatever the
    // library makes of it, the decoder has to make the same.
    for (const std::string& text : accepted) {
        const auto decoded = decodeUntrustedJson(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(canonicalJson(*decoded), canonicalJson(Json::parse(text))) << text;
    }
    const std::vector<std::string> refused = {
        "", "{not json", R"({"a":1} 2)", "\"\xff\"", nested(kMaxUntrustedJsonDepth / 2 + 1), nested(5000),
    };
    // The message shows only the start of the text, as nested(5000) is 40001 characters long.
    for (const std::string& text : refused) EXPECT_FALSE(decodeUntrustedJson(text)) << text.substr(0, 40);
    // The bound is inclusive: a depth of 4 passes at 4 and fails at 3.
    EXPECT_TRUE(decodeUntrustedJson(nested(2), {.maxDepth = 4}));
    EXPECT_FALSE(decodeUntrustedJson(nested(2), {.maxDepth = 3}));
}

TEST(UntrustedJson, CanKeepTheTextOfNumbersThatAreNoInteger) {
    const std::string text = R"({"id":123456789012345678901234567890,"f":1.50,"i":-7,"u":18446744073709551615})";
    const auto kept = decodeUntrustedJson(text, {.numbersOutsideIntegerAsText = true});
    ASSERT_TRUE(kept);
    EXPECT_EQ(canonicalJson(*kept),
              R"({"id":"123456789012345678901234567890","f":"1.50","i":-7,"u":18446744073709551615})");
    EXPECT_EQ(canonicalJson(*decodeUntrustedJson(text)), canonicalJson(Json::parse(text)));
}

TEST(Digest, Sha256AndShortFingerprint) {
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The short form is the first 16 of the 64 hex digits.
    EXPECT_EQ(shortFingerprint("abc"), "ba7816bf8f01cfea");
    EXPECT_EQ(jsonFingerprint(Json::parse(R"({"b":1,"a":2})")), shortFingerprint(R"({"b":1,"a":2})"));
    EXPECT_NE(jsonFingerprint(Json::parse(R"({"b":1,"a":2})")), jsonFingerprint(Json::parse(R"({"a":2,"b":1})")));
}

TEST(StrictAccess, TellsIntegersFromFloatsAndBooleans) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> integer;
        std::optional<int> port;
    };
    // A port must be an integer from 1 to 65535, so 0 and 65536 pass as integers only.
    // 18446744073709551615 is an integer in JSON but exceeds the signed 64-bit result and gives
    // none.
    const Case cases[] = {
        {"443", 443, 443},           {"443.0", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt}, {"\"443\"", std::nullopt, std::nullopt},
        {"-5", -5, std::nullopt},    {"0", 0, std::nullopt},
        {"65535", 65535, 65535},     {"65536", 65536, std::nullopt},
        {"18446744073709551615", std::nullopt, std::nullopt}, {"null", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const Json v = Json::parse(c.json);
        EXPECT_EQ(strictInt(v), c.integer) << c.json;
        EXPECT_EQ(strictPort(v), c.port) << c.json;
    }
    EXPECT_EQ(strictBool(Json(1)), std::nullopt);
    EXPECT_EQ(strictBool(Json(false)), false);
    // The answer is a pointer, so null for a wrong kind cannot be confused with an empty string.
    EXPECT_EQ(strictString(Json(1)), nullptr);
    EXPECT_EQ(*strictString(Json("x")), "x");
}

TEST(StrictAccess, MemberGettersAnswerNullForWrongKinds) {
    const Json v = Json::parse(R"({"o":{},"a":[],"s":"t","n":1})");
    EXPECT_NE(objectAt(v, "o"), nullptr);
    EXPECT_EQ(objectAt(v, "a"), nullptr);
    EXPECT_NE(arrayAt(v, "a"), nullptr);
    EXPECT_EQ(arrayAt(v, "missing"), nullptr);
    EXPECT_EQ(stringAt(v, "n"), nullptr);
    EXPECT_TRUE(isTextAt(v, "s", "t"));
    EXPECT_FALSE(isTextAt(v, "n", "1"));
    // A member name is not taken as an index, so "0" finds nothing in an array.
    EXPECT_EQ(memberAt(Json::array({1}), "0"), nullptr);
}

TEST(Utf8, StrictDecodingRejectsMalformedSequences) {
    EXPECT_EQ(decodeUtf8("я😀"), std::u32string(U"я😀"));
    // One malformed sequence fails the whole decoding, with no replacement character and no
    // partial result.
    for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF"}) {
        EXPECT_EQ(decodeUtf8(bad), std::nullopt) << testing::PrintToString(std::string(bad));
    }
    // Encoding takes the other course: a lone surrogate becomes U+FFFD and the rest is kept. The
    // cast is needed because a character literal cannot name a surrogate.
    EXPECT_EQ(encodeUtf8(std::u32string{U'a', static_cast<char32_t>(0xD800)}), "a\xEF\xBF\xBD");
}

TEST(Utf16Order, SupplementaryCharactersSortBeforeTheTopOfTheBmp) {
    const std::string emoji = "😀";            // U+1F600: D83D DE00 in UTF-16
    const std::string privateUse = "\xEE\x80\x80";  // U+E000
    const std::string fullwidthA = "Ａ";         // U+FF21
    EXPECT_LT(compareUtf16(emoji, privateUse), 0);
    EXPECT_LT(compareUtf16(emoji, fullwidthA), 0);
    EXPECT_GT(emoji.compare(privateUse), 0) << "byte order disagrees, which is the point";
    EXPECT_LT(compareUtf16("я", emoji), 0);
    EXPECT_LT(compareUtf16("ab", "abc"), 0);
    EXPECT_EQ(compareUtf16("abc", "abc"), 0);
    // A common prefix that ends inside or after a character beyond ASCII still compares by units.
    EXPECT_LT(compareUtf16("x" + emoji, "x" + privateUse), 0);
    EXPECT_LT(compareUtf16("я" + emoji, "я" + fullwidthA), 0);
    EXPECT_LT(compareUtf16("яa", "яb"), 0);
    EXPECT_GT(compareUtf16("x\xC3", "x"), 0);
    EXPECT_GT(compareUtf16("x\xC3", "x\xC3\xA9"), 0) << "a cut sequence reads as U+FFFD, after é";

    std::vector<std::string> texts = {fullwidthA, emoji, "b", "я", privateUse, "a"};
    // Byte order would put the emoji last, while by units its first one, D83D, sorts below E000
    // and FF21.
    sortByUtf16(texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "я", emoji, privateUse, fullwidthA}));
}

}  // namespace
}  // namespace vx
