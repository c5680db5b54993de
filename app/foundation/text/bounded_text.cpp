#include "app/foundation/text/bounded_text.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace vx {

namespace {

constexpr char16_t kEllipsis = u'…';

}  // namespace

std::string boundedText(std::string_view text, std::size_t maxCharacters) {
    // No character is shorter than one byte.
    if (text.size() <= maxCharacters) return std::string(text);
    const QString units = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, units);
    // The end of the character before the ellipsis, found while counting past the bound.
    qsizetype cut = 0;
    std::size_t counted = 0;
    while (characters.toNextBoundary() != -1) {
        ++counted;
        if (counted + 1 == maxCharacters) cut = characters.position();
        if (counted > maxCharacters) break;
    }
    if (counted <= maxCharacters) return std::string(text);
    if (maxCharacters == 0) return {};
    return (units.left(cut) + QChar(kEllipsis)).toStdString();
}

}  // namespace vx
