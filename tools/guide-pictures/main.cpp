// Draws the referral guide's step pictures: the screens the guide's steps talk about, in the
// screens' palette and fonts, filled with made-up amounts and a made-up invitation code. The
// guide's caption under each picture says that they are for demonstration.
//
// Usage: vx_draw_guide_pictures <font folder> <output folder>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include "bounded_input/bounded_file.h"

namespace {

// Drawn at twice the size the guide's card shows them, 4:3 so that they stay readable in a
// narrow window.
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The theme's palette.
const QColor kBackground(0x0A, 0x0E, 0x2A);
const QColor kSurface(0x23, 0x2A, 0x4A);
const QColor kRow(0x2E, 0x36, 0x5C);
const QColor kGold(0xFF, 0xC9, 0x07);
const QColor kCyan(0x00, 0xE0, 0xFF);
const QColor kGreen(0x00, 0xD6, 0x6F);
const QColor kAmber(0xFF, 0xB8, 0x00);
const QColor kRed(0xFF, 0x3A, 0x5F);
const QColor kMuted(0xB8, 0xBF, 0xD4);
const QColor kDim(0x6E, 0x74, 0x98);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// The one code every picture uses, so that the steps read as one story.
const char* const kDemoCode = "DEMO-7K2Q";

// The screens' two font roles.
const char* const kBody = "Nunito";
const char* const kDisplay = "Rubik";

QFont font(const char* family, int pixels, int weight) {
    QFont f(QString::fromLatin1(family));
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    return f;
}

class Picture {
public:
    Picture() : _image(kWidth, kHeight, QImage::Format_RGB32), _painter(&_image) {
        _image.fill(kBackground);
        _painter.setRenderHint(QPainter::Antialiasing);
        _painter.setRenderHint(QPainter::TextAntialiasing);
    }

    void box(const QRectF& area, const QColor& colour, qreal radius) {
        QPainterPath path;
        path.addRoundedRect(area, radius, radius);
        _painter.fillPath(path, colour);
    }

    void circle(QPointF centre, qreal radius, const QColor& colour) {
        _painter.setPen(Qt::NoPen);
        _painter.setBrush(colour);
        _painter.drawEllipse(centre, radius, radius);
        _painter.setBrush(Qt::NoBrush);
    }

    // `flags` as QPainter::drawText takes them; the text is UTF-8. Answers the width it took.
    qreal text(const QRectF& area, const char* utf8, const QFont& f, const QColor& colour,
               int flags = Qt::AlignLeft | Qt::AlignVCenter) {
        _painter.setFont(f);
        _painter.setPen(colour);
        QRectF used;
        _painter.drawText(area, flags, QString::fromUtf8(utf8), &used);
        return used.width();
    }

    // The tag in the corner that says what the caption says.
    void demoTag() {
        const QRectF tag(kWidth - 196, 20, 176, 48);
        box(tag, kDim, 24);
        text(tag, "ПРИМЕР", font(kDisplay, 26, 800), kWhite, Qt::AlignCenter);
    }

    bool save(const QString& path) {
        _painter.end();
        return _image.save(path, "PNG");
    }

private:
    QImage _image;
    QPainter _painter;
};

QByteArray withCode(const char* before, const char* after = "") { return QByteArray(before) + kDemoCode + after; }

// Step 1: the programme's two invitation rows; the client link, with its code, has just been copied.
void drawInvite(Picture& p) {
    p.text({40, 24, 540, 56}, "Партнёрская программа", font(kBody, 36, 800), kWhite);
    p.demoTag();
    struct Row {
        const char* icon;
        const char* title;
        QByteArray line;
        QColor accent;
    };
    const Row rows[] = {
        {"+", "Пригласить клиента", withCode("Код ", " · ссылка для игрока"), kGold},
        {"+", "Пригласить партнёра", "Для тех, кто сам приглашает", kCyan},
    };
    for (int i = 0; i < 2; ++i) {
        const qreal y = 104 + i * 150;
        p.box({40, y, 720, 128}, kSurface, 24);
        p.circle({104, y + 64}, 38, rows[i].accent);
        p.text({66, y + 26, 76, 76}, rows[i].icon, font(kDisplay, 48, 800), kBackground, Qt::AlignCenter);
        p.text({164, y + 18, 560, 52}, rows[i].title, font(kBody, 36, 800), kWhite);
        p.text({164, y + 68, 560, 42}, rows[i].line.constData(), font(kBody, 30, 700), kMuted);
    }
    // The snack bar the copy shows.
    p.box({40, 424, 720, 136}, kRow, 20);
    p.text({72, 436, 656, 56}, "Скопировал клиентскую ссылку", font(kBody, 32, 700), kWhite);
    p.text({72, 490, 656, 56}, withCode("В ней твой код ").constData(), font(kBody, 32, 700), kGold);
}

// Step 2: the friend came by the code and paid; the balance card shows the share and the counters.
void drawBalance(Picture& p) {
    p.demoTag();
    const qreal share = p.text({40, 20, 300, 60}, "до 30%", font(kDisplay, 40, 800), kGold);
    p.text({40 + share + 16, 20, 380, 60}, "с прямых клиентов", font(kBody, 30, 600), kMuted);
    p.box({40, 100, 720, 300}, kSurface, 28);
    p.text({76, 124, 400, 44}, "Доступно", font(kBody, 32, 600), kMuted);
    p.text({76, 168, 640, 84}, "1 250 ₽", font(kDisplay, 76, 800), kGreen);
    const char* const labels[] = {"Ожидает", "Выведено", "На VPN"};
    const char* const amounts[] = {"450 ₽", "0 ₽", "199 ₽"};
    for (int i = 0; i < 3; ++i) {
        const qreal x = 64 + i * 228;
        p.box({x, 272, 212, 104}, kRow, 18);
        p.text({x + 18, 280, 184, 40}, labels[i], font(kBody, 28, 600), kMuted);
        p.text({x + 18, 320, 184, 48}, amounts[i], font(kDisplay, 36, 800), kWhite);
    }
    // The friend's payment that brought the share.
    p.box({40, 424, 720, 136}, kRow, 20);
    p.text({72, 436, 656, 56}, withCode("Друг по коду ").constData(), font(kBody, 32, 700), kWhite);
    p.text({72, 490, 440, 56}, "оплатил Full VPN", font(kBody, 32, 700), kMuted);
    p.text({480, 490, 248, 56}, "+45 ₽", font(kDisplay, 40, 800), kGold, Qt::AlignRight | Qt::AlignVCenter);
}

// Step 3: the history: the share waits, is checked, becomes available; a refunded one is cancelled.
void drawHistory(Picture& p) {
    p.text({40, 24, 540, 56}, "История", font(kBody, 36, 800), kWhite);
    p.demoTag();
    struct Row {
        QByteArray title;
        const char* state;
        const char* amount;
        QColor colour;
    };
    const Row rows[] = {
        {withCode("Начисление · "), "ожидает", "+45 ₽", kAmber},
        {withCode("Начисление · "), "на проверке", "+90 ₽", kAmber},
        {withCode("Начисление · "), "доступно", "+45 ₽", kGreen},
        {"Возврат оплаты", "отменено", "−45 ₽", kRed},
    };
    p.box({40, 96, 720, 480}, kSurface, 28);
    for (int i = 0; i < 4; ++i) {
        const qreal y = 112 + i * 116;
        p.text({72, y, 460, 52}, rows[i].title.constData(), font(kBody, 32, 800), kWhite);
        p.text({72, y + 50, 440, 44}, rows[i].state, font(kBody, 30, 700), rows[i].colour);
        p.text({480, y + 14, 248, 64}, rows[i].amount, font(kDisplay, 42, 800), rows[i].colour,
               Qt::AlignRight | Qt::AlignVCenter);
        if (i < 3) p.box({72, y + 104, 656, 2}, kRow, 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <font folder> <output folder>\n", argv[0]);
        return 2;
    }
    // A build step: no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir fonts(QString::fromLocal8Bit(argv[1]));
    int loaded = 0;
    constexpr std::uintmax_t kMaxFontBytes = 32u << 20;
    for (const QString& name : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
        const vx::BoundedFile read = vx::readBoundedFile(fonts.filePath(name).toStdString(), kMaxFontBytes);
        if (read.status == vx::BoundedFile::Status::read &&
            QFontDatabase::addApplicationFontFromData(QByteArray::fromStdString(read.bytes)) >= 0) {
            ++loaded;
        }
    }
    if (!QFontDatabase::families().contains(QString::fromLatin1(kBody)) ||
        !QFontDatabase::families().contains(QString::fromLatin1(kDisplay))) {
        std::fprintf(stderr, "the fonts %s and %s are not in %s (%d loaded): run scripts/setup\n", kBody, kDisplay,
                     argv[1], loaded);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[2]);
        return 1;
    }
    const std::pair<const char*, std::function<void(Picture&)>> pictures[] = {
        {"step1_invite.png", drawInvite},
        {"step2_balance.png", drawBalance},
        {"step3_history.png", drawHistory},
    };
    for (const auto& [name, draw] : pictures) {
        Picture picture;
        draw(picture);
        if (!picture.save(out.filePath(QString::fromLatin1(name)))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(QString::fromLatin1(name))));
            return 1;
        }
    }
    return 0;
}
