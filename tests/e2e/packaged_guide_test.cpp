// The referral guide as the staged product carries it: the application library that the
// executable loads brings the guide's text and every picture it names, where the guide reads them.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <dlfcn.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PackagedGuide, TheStagedApplicationBringsTheGuideWithItsPictures) {
    // Nothing of this test program carries the guide: before the library is loaded it is not there.
    ASSERT_FALSE(QFile::exists(":/assets/referral/referral_guide_v1.json"));
    void* library = ::dlopen(VX_APP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();

    const QByteArray text = readAll(":/assets/referral/referral_guide_v1.json");
    EXPECT_EQ(text, readAll(VX_SOURCE_DIR "/assets/referral/referral_guide_v1.json"));
    const QJsonArray steps = QJsonDocument::fromJson(text).object().value("steps").toArray();
    ASSERT_GE(steps.size(), 3);
    int pictures = 0;
    for (const QJsonValue& step : steps) {
        const QString asset = step.toObject().value("asset").toString();
        if (asset.isEmpty()) continue;
        ++pictures;
        // The guide screen shows qrc:/ + "assets/referral/tutorial/" + the asset.
        const QByteArray picture = readAll(":/assets/referral/tutorial/" + asset);
        EXPECT_TRUE(picture.startsWith("\x89PNG")) << asset.toStdString();
        EXPECT_EQ(picture, readAll(VX_GUIDE_PICTURES_BASE "/assets/referral/tutorial/" + asset)) << asset.toStdString();
    }
    EXPECT_GE(pictures, 3);
}

}  // namespace
