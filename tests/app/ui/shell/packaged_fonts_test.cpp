// The packaged fonts as the screens get them: every weight the theme asks for is drawn with the
// file of that weight, not one file passed off as every weight.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QString>

#include <set>

#include "tests/support/screen_harness.h"

namespace vx::ui {
namespace {

QFont roleFont(const QString& family, int weight) {
    QFont font(family);
    font.setPixelSize(16);
    font.setWeight(QFont::Weight(weight));
    return font;
}

TEST(PackagedFonts, EveryWeightIsAFaceOfItsOwn) {
    test::ScreenHarness harness;
    const QString sample = QStringLiteral("Чтобы интернет и YouTube шли через VPN");

    std::set<QString> styles;
    double previousWidth = 0;
    for (const int weight : {500, 600, 700, 800, 900}) {
        SCOPED_TRACE(weight);
        const QFont font = roleFont(QStringLiteral("Nunito"), weight);
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), QStringLiteral("Nunito"));
        EXPECT_EQ(info.weight(), weight);
        styles.insert(info.styleName());
        // Nunito's strokes widen with its weight, so a face shared by two weights draws them alike.
        const double width = QFontMetricsF(font).horizontalAdvance(sample);
        EXPECT_GT(width, previousWidth);
        previousWidth = width;
    }
    EXPECT_EQ(styles.size(), 5u) << QFontDatabase::styles(QStringLiteral("Nunito")).join(", ").toStdString();

    const QFontInfo display(roleFont(QStringLiteral("Rubik"), 800));
    EXPECT_EQ(display.family(), QStringLiteral("Rubik"));
    EXPECT_EQ(display.weight(), 800);
}

}  // namespace
}  // namespace vx::ui
