/*
 * Pins what boundedText gives back for a text and a bound on the number of characters. A table of
 * texts, bounds and expected results covers the ordinary cuts, and two further tests feed it
 * inputs far over the bound. Characters are counted as a reader sees them, so the expected values
 * differ from byte, code point and UTF-16 counts.
 */
#include <gtest/gtest.h>

#include <string>

#include <QString>

#include "app/foundation/text/bounded_text.h"

namespace vx {
namespace {

struct BoundCase {
    const char* name;
    std::string text;
    std::size_t bound;
    std::string shown;
};

TEST(BoundedText, CutsWholeCharactersAndMarksTheCut) {
    const std::string family = "👨‍👩‍👧";  // one character of five code points, eight UTF-16 units
    // The ellipsis counts towards the bound: "abcdef" at 5 keeps four letters and the mark, and at
    // 1 only the mark remains.
    const BoundCase cases[] = {
        {"short text as it is", "example.org", 60, "example.org"},
        {"exactly the bound", "abcde", 5, "abcde"},
        {"one over the bound", "abcdef", 5, "abcd…"},
        {"Cyrillic counts letters, not bytes", "Привет", 6, "Привет"},
        {"Cyrillic cut", "Привет, мир", 6, "Приве…"},
        {"surrogate pair kept whole", "ab😀😀😀", 4, "ab😀…"},
        {"combining marks stay with their letter", "e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301…"},
        {"emoji sequence is one character", "a" + family + family + "b", 3, "a" + family + "…"},
        {"flags are pairs", "🇷🇺🇩🇪🇫🇷", 2, "🇷🇺…"},
        {"bound of one leaves the ellipsis", "abc", 1, "…"},
        {"bound of nothing", "abc", 0, ""},
        {"a text within the bound comes back byte for byte", "ab\xff", 3, "ab\xff"},
        {"invalid bytes in a cut text become replacements",
         "\xff\xfe"
         "cdef",
         3, "\xEF\xBF\xBD\xEF\xBF\xBD…"},
    };
    for (const BoundCase& c : cases) {
        EXPECT_EQ(boundedText(c.text, c.bound), c.shown) << c.name;
    }
}

// Each of these texts is one or two characters long, so a count of characters alone would let
// thousands of code points through. The size limit of eight UTF-16 units per allowed character
// forces the cut.
TEST(BoundedText, OneCharacterOfThousandsOfCodePointsIsCutToo) {
    std::string marks = "a";
    for (int i = 0; i < 5000; ++i) marks += "\u0301";
    std::string joined = "😀";
    for (int i = 0; i < 2500; ++i) joined += "\u200d😀";
    for (const std::string& text : {marks, joined, "ab" + marks}) {
        const QString shown = QString::fromStdString(boundedText(text, text_bounds::kQuoted));
        EXPECT_LE(shown.size(), static_cast<qsizetype>(text_bounds::kQuoted * 8));
        EXPECT_TRUE(shown.endsWith(QChar(u'…')));
        // The unit before the ellipsis must not be the first half of a surrogate pair.
        EXPECT_FALSE(shown.at(shown.size() - 2).isHighSurrogate());
    }
}

TEST(BoundedText, ALongPasteBecomesTheBoundOfCharacters) {
    const std::string paste(5000, 'x');
    const std::string shown = boundedText(paste, text_bounds::kQuoted);
    EXPECT_EQ(shown, std::string(text_bounds::kQuoted - 1, 'x') + "…");
}

}  // namespace
}  // namespace vx
