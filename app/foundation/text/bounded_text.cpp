#include "app/foundation/text/bounded_text.h"

#include <algorithm>

#include <QString>
#include <QTextBoundaryFinder>

namespace vx {

namespace {

constexpr char16_t kEllipsis = u'…';
// Enough for a flag or a family emoji.
constexpr qsizetype kUnitsPerCharacter = 8;

}  // namespace

std::string boundedText(std::string_view text, std::size_t maxCharacters) {
    // No character is shorter than one byte.
    if (text.size() <= maxCharacters) return std::string(text);
    const QString units = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // A character may join any number of code points (marks, joined emoji): its length is bounded
    // too, or one of them could outgrow the place.
    const qsizetype unitBudget = static_cast<qsizetype>(maxCharacters) * kUnitsPerCharacter;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, units);
    // The end of the last character that leaves room for the ellipsis.
    qsizetype cut = 0;
    std::size_t counted = 0;
    bool fits = true;
    for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
        ++counted;
        if (counted > maxCharacters || end > unitBudget) {
            fits = false;
            break;
        }
        if (counted < maxCharacters && end < unitBudget) cut = end;
    }
    if (fits) return std::string(text);
    if (maxCharacters == 0) return {};
    if (cut == 0 && maxCharacters > 1) {
        // One character longer than the whole place: cut it between code points.
        cut = std::min(units.size(), unitBudget - 1);
        if (cut > 0 && units.at(cut - 1).isHighSurrogate()) --cut;
    }
    return (units.left(cut) + QChar(kEllipsis)).toStdString();
}

}  // namespace vx
