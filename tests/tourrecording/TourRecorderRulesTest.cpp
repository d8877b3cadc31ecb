#include "support/Utf8.h"
#include "tourrecording/TourRecorderCoordinator.h"
#include "tracking/ScreenCaptureManager.h"

#include <gtest/gtest.h>
#include <vector>

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>

namespace {

using Recorder = TourRecorderCoordinator;

} // namespace

TEST(TourRecorderRules, ShortcutsInLinuxNotation)
{
    struct Row
    {
        const char *name;
        bool control, alt, shift, super;
        const char *key;
        const char *expected;
    };
    const Row rows[] = {
        {"Ctrl+C", true, false, false, false, "c", "Ctrl+C"},
        {"Ctrl+Shift+S", true, false, true, false, "s", "Ctrl+Shift+S"},
        {"Alt+E", false, true, false, false, "e", "Alt+E"},
        {"Super+L", false, false, false, true, "l", "Super+L"},
        {"all four in Linux order", true, true, true, true, "k", "Ctrl+Alt+Shift+Super+K"},
        {"digit", true, false, true, false, "6", "Ctrl+Shift+6"},
        {"closing bracket is a key of its own", true, false, false, false, "]", "Ctrl+]"},
        {"named keys keep their spelling", true, false, false, false, "F5", "Ctrl+F5"},
        {"arrow", false, true, false, false, "Left", "Alt+Left"},
        {"space by name", true, false, false, false, "Space", "Ctrl+Space"},
        {"letter beyond ASCII", true, false, false, false, "é", "Ctrl+É"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Recorder::shortcutText(row.control, row.alt, row.shift, row.super, s(row.key)),
                  s(row.expected));
    }
}

TEST(TourRecorderRules, Descriptions)
{
    const QString fifty = s("abcdefghij").repeated(5);
    // Flags and accented letters made of several code points count as one character each.
    const QString clusters = s("🇫🇷e\u0301").repeated(25);

    struct Row
    {
        const char *name;
        QString description;
        QString expected;
    };
    const Row rows[] = {
        {"click names the window title",
         Recorder::clickDescription(Recorder::descriptionTarget(s("Text Editor"), s("notes.txt"))),
         s("Clicked in notes.txt")},
        {"without title the application",
         Recorder::clickDescription(Recorder::descriptionTarget(s("Text Editor"), QString())),
         s("Clicked in Text Editor")},
        {"neither leaves the blank",
         Recorder::clickDescription(Recorder::descriptionTarget(QString(), QString())),
         s("Clicked in ")},
        {"typed text quoted", Recorder::typeDescription(s("hello"), s("Form")),
         s("Typed \"hello\" in Form")},
        {"typed text cut at 40", Recorder::typeDescription(fifty, s("Form")),
         s("Typed \"") + fifty.left(40) + s("\" in Form")},
        {"exactly 40 stays whole", Recorder::typeDescription(fifty.left(40), s("Form")),
         s("Typed \"") + fifty.left(40) + s("\" in Form")},
        {"40 grapheme clusters, not code units", Recorder::typeDescription(clusters, s("Form")),
         s("Typed \"") + s("🇫🇷e\u0301").repeated(20) + s("\" in Form")},
        {"shortcut", Recorder::shortcutDescription(s("Ctrl+C"), s("Form")),
         s("Pressed Ctrl+C in Form")},
        {"shortcut without target", Recorder::shortcutDescription(s("Alt+E"), QString()),
         s("Pressed Alt+E in ")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.description, row.expected);
    }
}

TEST(TourRecorderRules, MarkersOnTheScreenThatHoldsTheClick)
{
    const QRectF primary(0, 0, 1440, 900);
    // A second monitor to the right, lower and smaller.
    const QRectF right(1440, 100, 800, 600);
    struct Row
    {
        const char *name;
        QPointF point;
        QList<QRectF> screens;
        double x, y;
    };
    const Row rows[] = {
        {"centre", {720, 450}, {primary}, 50, 50},
        {"top-left corner", {0, 0}, {primary}, 0, 0},
        {"last pixel", {1439, 899}, {primary}, 1439.0 / 1440 * 100, 899.0 / 900 * 100},
        {"right edge belongs to the next screen", {1440, 450}, {primary}, 50, 50},
        {"left of every screen", {-5, 10}, {primary}, 50, 50},
        {"second monitor", {1840, 400}, {primary, right}, 50, 50},
        {"beside the smaller monitor", {1840, 50}, {primary, right}, 50, 50},
        {"the first listed screen wins an overlap",
         {100, 100},
         {QRectF(0, 0, 200, 200), QRectF(0, 0, 400, 400)},
         50,
         50},
        {"no screens", {10, 10}, {}, 50, 50},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto [x, y] = Recorder::markerPercents(row.point, row.screens);
        EXPECT_DOUBLE_EQ(x, row.x);
        EXPECT_DOUBLE_EQ(y, row.y);
    }
}

TEST(TourRecorderRules, CoordinatesInTheExtensionsConvention)
{
    struct Row
    {
        const char *name;
        QPointF point;
        QRectF primary;
        double x, y;
    };
    const Row rows[] = {
        {"top-left", {0, 0}, QRectF(0, 0, 1440, 900), 0, 900},
        {"bottom-left", {0, 900}, QRectF(0, 0, 1440, 900), 0, 0},
        {"centre", {720, 450}, QRectF(0, 0, 1440, 900), 720, 450},
        // A monitor left of a primary that starts at x 1920: negative x there.
        {"left of the primary", {100, 200}, QRectF(1920, 0, 1440, 900), -1820, 700},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Recorder::wireCoordinates(row.point, row.primary),
                  (NativeTourStep::StepPoint{row.x, row.y}));
    }
}

TEST(TourRecorderRules, BrowsersOfTheExtensionByWindowClass)
{
    for (const char *name : {"Google-chrome", "google-chrome-beta", "Chromium", "chromium-browser",
                             "Brave-browser", "Microsoft-edge", "Vivaldi-stable", "Opera"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Recorder::isExtensionBrowser(s(name)));
    }
    for (const char *name : {"firefox", "Navigator", "google-chrome-canary", "", "chrome"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Recorder::isExtensionBrowser(s(name)));
    }
}

namespace {

struct Call
{
    QSize size;
    int quality;
    friend bool operator==(const Call &, const Call &) = default;
};

// An encoder that says what it was asked and answers with `bytes(size, quality)`.
struct FakeEncoder
{
    std::function<std::optional<QByteArray>(QSize, int)> bytes;
    std::vector<Call> calls;

    Recorder::JpegEncoder encoder()
    {
        return [this](const QImage &image, int quality) {
            calls.push_back({image.size(), quality});
            return bytes(image.size(), quality);
        };
    }
};

// Base64 makes 4 characters of every 3 bytes: this many bytes give exactly the limit.
constexpr qsizetype bytesAtTheLimit = Recorder::maxScreenshotChars / 4 * 3;

} // namespace

TEST(TourRecorderRules, ScreenshotLadderStopsAtTheFirstFit)
{
    const QImage image(1441, 901, QImage::Format_RGB32);
    const QSize half(720, 450);
    const QByteArray fits(bytesAtTheLimit - 3, 'j');
    const QByteArray atLimit(bytesAtTheLimit, 'j');

    struct Row
    {
        const char *name;
        std::function<std::optional<QByteArray>(QSize, int)> bytes;
        std::vector<Call> calls;
        qsizetype length; // of the result; 0 for none
    };
    const Row rows[] = {
        {"quality 80 fits",
         [&](QSize, int) { return fits; },
         {{image.size(), 80}},
         Recorder::maxScreenshotChars - 4},
        {"exactly the limit is too much",
         [&](QSize, int q) { return q == 40 ? fits : atLimit; },
         {{image.size(), 80}, {image.size(), 60}, {image.size(), 40}},
         Recorder::maxScreenshotChars - 4},
        {"a failed encoding moves on",
         [&](QSize, int q) { return q == 80 ? std::nullopt : std::optional(fits); },
         {{image.size(), 80}, {image.size(), 60}},
         Recorder::maxScreenshotChars - 4},
        {"half size at 60",
         [&](QSize size, int) { return size == half ? fits : atLimit; },
         {{image.size(), 80}, {image.size(), 60}, {image.size(), 40}, {half, 60}},
         Recorder::maxScreenshotChars - 4},
        {"nothing fits: empty after five tries",
         [&](QSize, int) { return atLimit; },
         {{image.size(), 80}, {image.size(), 60}, {image.size(), 40}, {half, 60}, {half, 40}},
         0},
        {"every encoding fails",
         [](QSize, int) { return std::optional<QByteArray>(); },
         {{image.size(), 80}, {image.size(), 60}, {image.size(), 40}, {half, 60}, {half, 40}},
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeEncoder fake{row.bytes, {}};
        const QString result = Recorder::screenshotBase64(image, fake.encoder());
        EXPECT_EQ(fake.calls, row.calls);
        EXPECT_EQ(result.size(), row.length);
        EXPECT_LT(result.size(), Recorder::maxScreenshotChars);
    }
}

TEST(TourRecorderRules, ImagesTooSmallToHalveEndWithoutScreenshot)
{
    for (const QSize size : {QSize(1, 500), QSize(500, 1)}) {
        SCOPED_TRACE(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
        FakeEncoder fake{[](QSize, int) { return QByteArray(bytesAtTheLimit, 'j'); }, {}};
        EXPECT_EQ(Recorder::screenshotBase64(QImage(size, QImage::Format_RGB32), fake.encoder()),
                  QString());
        EXPECT_EQ(fake.calls.size(), 3u) << "tried a half size of a one-pixel side";
    }
    EXPECT_EQ(Recorder::halved(QImage(2, 3, QImage::Format_RGB32))->size(), QSize(1, 1));
    EXPECT_EQ(Recorder::screenshotBase64(QImage(), FakeEncoder{}.encoder()), QString());
}

// Noise defeats JPEG: at 1920×1080 even quality 40 is far over the limit, so the real
// encoder has to go down to half size, and what comes out is a JPEG of that size.
TEST(TourRecorderRules, RealEncoderKeepsNoiseUnderTheLimitAtHalfSize)
{
    QImage noise(1920, 1080, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    // The recorder's own encoder.
    const QString text = Recorder::screenshotBase64(noise, &ImageCompressor::compressToJPEG);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LT(text.size(), Recorder::maxScreenshotChars);
    QByteArray jpeg =
        QByteArray::fromBase64(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QBuffer buffer(&jpeg);
    QImageReader reader(&buffer);
    EXPECT_EQ(reader.format(), "jpeg");
    EXPECT_EQ(reader.size(), QSize(960, 540));
}
