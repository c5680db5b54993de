#pragma once
// Texts from outside the program (what the user typed, the backend's answers, names, paths) are
// shown cut to a bounded length, so that no paste or answer can make a line, tile or snack bar
// outgrow the window.
#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// How many characters of an outside text each kind of place shows.
namespace text_bounds {
inline constexpr std::size_t kQuoted = 60;      // a value quoted inside a sentence
inline constexpr std::size_t kName = 80;        // a title: a site, program, device or location
inline constexpr std::size_t kLine = 200;       // a line of its own: a path, a message, a detail
inline constexpr std::size_t kDocument = 2000;  // a text of several paragraphs, such as a changelog
}  // namespace text_bounds

// The text when it has at most `maxCharacters` user-perceived characters (grapheme clusters: a
// surrogate pair, a letter with its combining marks, an emoji sequence count as one); otherwise
// its first `maxCharacters - 1` of them and "…". A character is never split, unless one alone is
// longer than 8 UTF-16 units for each character the place holds (a letter under thousands of
// marks): the text is also cut at that length, between code points. Invalid UTF-8 that
// must be cut comes back with U+FFFD in place of the bad bytes.
std::string boundedText(std::string_view text, std::size_t maxCharacters);

}  // namespace vx
