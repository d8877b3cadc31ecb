#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/ToolRun.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RX.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QSet>
#include <QTemporaryDir>

namespace {

const QString sourceFonts = QStringLiteral(ORVELO_SOURCE_DIR "/OrveloCaptureCore/resources/fonts");

class FontsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }
};

QList<uint> codePointsUsed()
{
    QList<uint> points;
    for (const RX &glyph : RX::allCases())
        points.append(glyph.codePoint());
    for (SystemSymbol symbol : allSystemSymbols())
        points.append(uint(symbol));
    return points;
}

} // namespace

TEST_F(FontsTest, TheShippedFacesResolveByName)
{
    struct Row
    {
        const char *name;
        QFont font;
        const char *family;
        const char *style;
    };
    const Row rows[] = {
        {"Poppins-Regular", OrveloType::face(OrveloFace::PoppinsRegular, 13), "Poppins", "Regular"},
        {"Poppins-SemiBold", OrveloType::face(OrveloFace::PoppinsSemiBold, 13), "Poppins SemiBold",
         "Regular"},
        {"Poppins-Bold", OrveloType::face(OrveloFace::PoppinsBold, 13), "Poppins", "Bold"},
        {"Cutive Mono", OrveloType::face(OrveloFace::CutiveMono, 10), "Cutive Mono", "Regular"},
        {"remixicon", OrveloType::face(OrveloFace::RemixIcon, 14), "remixicon", "Regular"},
        // Registered though no view names them yet.
        {"Kalam-Regular", QFont(QStringLiteral("Kalam"), 13, QFont::Normal), "Kalam", "Regular"},
        {"Kalam-Bold", QFont(QStringLiteral("Kalam"), 13, QFont::Bold), "Kalam", "Bold"},
        {"PatrickHand-Regular", QFont(QStringLiteral("Patrick Hand"), 13), "Patrick Hand", "Regular"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QFontInfo info(row.font);
        EXPECT_EQ(info.family().toStdString(), row.family);
        EXPECT_EQ(info.styleName().toStdString(), row.style);
        // The file really is the shipped one, not a synthesised or fallback face.
        const QRawFont raw = QRawFont::fromFont(row.font);
        EXPECT_EQ(raw.familyName().toStdString(), row.family);
    }
    // The Latin Extended part of the fonts was kept.
    EXPECT_TRUE(QRawFont::fromFont(OrveloType::face(OrveloFace::PoppinsRegular, 13))
                    .supportsCharacter(QChar(0x0141))); // Ł
}

TEST(OrveloTypeTest, PoppinsByWeight)
{
    struct Row
    {
        const char *name;
        QFont::Weight weight;
        OrveloFace face;
    };
    const Row rows[] = {
        {"bold", QFont::Bold, OrveloFace::PoppinsBold},
        {"regular", QFont::Normal, OrveloFace::PoppinsRegular},
        {"medium", QFont::Medium, OrveloFace::PoppinsSemiBold},
        {"semibold", QFont::DemiBold, OrveloFace::PoppinsSemiBold},
        {"heavy", QFont::ExtraBold, OrveloFace::PoppinsSemiBold},
        {"black", QFont::Black, OrveloFace::PoppinsSemiBold},
        {"light", QFont::Light, OrveloFace::PoppinsSemiBold},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OrveloType::poppins(15, row.weight), OrveloType::face(row.face, 15));
    }
    // Design points are logical pixels.
    EXPECT_DOUBLE_EQ(OrveloType::designSize(OrveloType::poppins(12.5, QFont::Normal)), 12.5);
    EXPECT_DOUBLE_EQ(OrveloType::designSize(OrveloType::body()), 13);
    EXPECT_DOUBLE_EQ(OrveloType::designSize(OrveloType::caption()), 11);
}

TEST_F(FontsTest, EveryGlyphIsInTheIconFont)
{
    const QRawFont icons = QRawFont::fromFont(OrveloType::face(OrveloFace::RemixIcon, 14));
    ASSERT_TRUE(icons.isValid());
    ASSERT_EQ(icons.familyName(), QStringLiteral("remixicon"));
    for (uint point : codePointsUsed()) {
        SCOPED_TRACE(QString::number(point, 16).toStdString());
        EXPECT_TRUE(icons.supportsCharacter(point));
    }
}

// Cross-checked with fontTools: the code point of every case names the glyph the case
// describes in the shipped font's own tables (its character map and glyph names).
TEST(IconFont, CodePointsMatchTheGlyphNamesOfTheFont)
{
    QString table;
    for (const RX &glyph : RX::allCases())
        table += QStringLiteral("%1 %2\n").arg(glyph.caseName()).arg(glyph.codePoint(), 0, 16);
    const QString script = QStringLiteral(R"(
import sys
from fontTools.ttLib import TTFont
font = TTFont(sys.argv[1])
cmap = font.getBestCmap()
for line in sys.stdin.read().split("\n"):
    if not line.strip():
        continue
    case, point = line.split()
    print(case, cmap.get(int(point, 16), "-"))
)");
    const ToolRun run =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), script, sourceFonts + QStringLiteral("/remixicon.ttf")},
                table.toUtf8());
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    QHash<QString, QString> glyphNames;
    for (const QString &line : QString::fromUtf8(run.output).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u' ');
        glyphNames.insert(parts.at(0), parts.at(1));
    }
    ASSERT_EQ(glyphNames.size(), RX::allCases().size());

    // Glyph names in the font spell the icon's name ("checkbox-circle-fill"); a case
    // names its icon in camel case with the style suffix left off for outlines.
    const auto spelled = [](const QString &caseName) {
        QString out;
        for (QChar c : caseName) {
            if (c.isUpper() || (c.isDigit() && !out.isEmpty() && !out.back().isDigit()))
                out += u'-';
            out += c.toLower();
        }
        return out;
    };
    // Cases whose names differ from the font's: the same drawing under another word, or
    // (keyboard) one drawing the font stores once for its outlined and filled forms.
    const QHash<QString, QString> renamed = {
        {QStringLiteral("folderAdd"), QStringLiteral("folder")},
        {QStringLiteral("checkboxFill"), QStringLiteral("checkbox-blank-fill")},
        {QStringLiteral("circle"), QStringLiteral("checkbox-blank-circle")},
        {QStringLiteral("circleFill"), QStringLiteral("checkbox-blank-circle-fill")},
        {QStringLiteral("keyboard"), QStringLiteral("keyboard-fill")},
        {QStringLiteral("play"), QStringLiteral("play-fill")},
        {QStringLiteral("grid"), QStringLiteral("grid-fill")},
        {QStringLiteral("attachment"), QStringLiteral("attachment-2")},
        {QStringLiteral("dragMove"), QStringLiteral("drag-move-2")},
    };
    for (const RX &glyph : RX::allCases()) {
        const QString name = glyph.caseName();
        SCOPED_TRACE(name.toStdString());
        const QString expected = renamed.value(name, spelled(name));
        const QString actual = glyphNames.value(name);
        EXPECT_TRUE(actual == expected || actual == expected + QStringLiteral("-line"))
            << actual.toStdString() << " is not " << expected.toStdString();
    }
}

// The symbols beyond the application's glyphs, checked the same way. Where the font keeps
// one drawing for the line and fill forms of an icon it names it once, by the fill form.
TEST(IconFont, SystemSymbolsNameTheirGlyphsInTheFont)
{
    const std::pair<SystemSymbol, const char *> rows[] = {
        {SystemSymbol::checkmark, "check-fill"},
        {SystemSymbol::listBullet, "list-unordered"},
        {SystemSymbol::listNumber, "list-ordered"},
        {SystemSymbol::textQuote, "double-quotes-l"},
        {SystemSymbol::link, "link"},
        {SystemSymbol::xmarkCircle, "close-circle-line"},
        {SystemSymbol::playFill, "play-fill"},
        {SystemSymbol::pauseFill, "pause-fill"},
        {SystemSymbol::stopFill, "stop-fill"},
        {SystemSymbol::xmark, "close-fill"},
        {SystemSymbol::squareAndArrowDownOnSquare, "download-2-line"},
        {SystemSymbol::magnifyingglass, "search-line"},
        {SystemSymbol::xmarkCircleFill, "close-circle-fill"},
        {SystemSymbol::exclamationmarkTriangle, "error-warning-line"},
        {SystemSymbol::tray, "inbox-line"},
        {SystemSymbol::checkmarkCircleFill, "checkbox-circle-fill"},
        {SystemSymbol::circle, "checkbox-blank-circle-line"},
        {SystemSymbol::folder, "folder-line"},
        {SystemSymbol::tag, "price-tag-3-line"},
        {SystemSymbol::chevronDown, "arrow-down-s-line"},
        {SystemSymbol::listBulletClipboard, "survey-line"},
        {SystemSymbol::recordCircle, "record-circle-line"},
        {SystemSymbol::plus, "add-fill"},
        {SystemSymbol::squareAndArrowDown, "download-line"},
        {SystemSymbol::line3HorizontalDecreaseCircle, "filter-line"},
        {SystemSymbol::line3HorizontalDecreaseCircleFill, "filter-fill"},
        {SystemSymbol::arrowUpCircleFill, "arrow-up-circle-fill"},
        {SystemSymbol::eyeSlashCircleFill, "eye-off-fill"},
        {SystemSymbol::exclamationmarkCircleFill, "error-warning-fill"},
        {SystemSymbol::chevronLeft, "arrow-left-s-line"},
        {SystemSymbol::squareAndArrowUp, "upload-2-line"},
        {SystemSymbol::sidebarRight, "side-bar-line"},
        {SystemSymbol::desktopcomputer, "computer-line"},
        {SystemSymbol::globe, "global-line"},
        {SystemSymbol::photoOnRectangleAngled, "gallery-line"},
        {SystemSymbol::eyeSlash, "eye-off-line"},
        {SystemSymbol::arrowUpLeftAndArrowDownRight, "expand-diagonal-2-line"},
        {SystemSymbol::videoFill, "video-on-fill"},
        {SystemSymbol::videoSlashFill, "video-off-fill"},
        {SystemSymbol::micFill, "mic-fill"},
        {SystemSymbol::micSlashFill, "mic-off-fill"},
        {SystemSymbol::speakerWave2Fill, "volume-up-fill"},
        {SystemSymbol::speakerSlashFill, "volume-mute-fill"},
        {SystemSymbol::chevronRight, "arrow-right-s-line"},
        {SystemSymbol::hammerFill, "hammer-fill"},
        {SystemSymbol::clockArrowCirclepath, "history-line"},
        {SystemSymbol::rectangle3Group, "layout-grid-line"},
        {SystemSymbol::gear, "settings-3-line"},
        {SystemSymbol::power, "shut-down-line"},
    };
    ASSERT_EQ(std::size(rows), size_t(allSystemSymbols().size()));
    QString points;
    for (const auto &[symbol, name] : rows)
        points += QString::number(uint(symbol), 16) + u'\n';
    const QString script = QStringLiteral(R"(
import sys
from fontTools.ttLib import TTFont
cmap = TTFont(sys.argv[1]).getBestCmap()
for line in sys.stdin.read().split():
    print(cmap.get(int(line, 16), "-"))
)");
    const ToolRun run =
        runTool(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), script, sourceFonts + QStringLiteral("/remixicon.ttf")},
                points.toUtf8());
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QStringList names = QString::fromUtf8(run.output).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(names.size(), qsizetype(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].second);
        EXPECT_EQ(names.at(qsizetype(i)).toStdString(), rows[i].second);
    }
}

TEST(RXTest, RawValuesAreSingleDistinctCharacters)
{
    QSet<QString> seen;
    for (const RX &glyph : RX::allCases()) {
        SCOPED_TRACE(glyph.caseName().toStdString());
        const QString raw = glyph.rawValue();
        EXPECT_EQ(raw.size(), 1);
        EXPECT_EQ(raw.toUtf8().size(), 3);
        EXPECT_FALSE(seen.contains(raw));
        seen.insert(raw);
        EXPECT_EQ(RX::fromRawValue(raw), glyph);
    }
    EXPECT_EQ(RX::allCases().size(), 86);
    EXPECT_EQ(RX::allCases().first(), RX(RX::crop));
    EXPECT_EQ(RX::fromRawValue(QString(QChar(0xECB5))), RX(RX::eye));
    EXPECT_FALSE(RX::fromRawValue(QStringLiteral("e")));
    EXPECT_FALSE(RX::fromRawValue(QString()));
    EXPECT_FALSE(RX::fromRawValue(RX(RX::eye).rawValue() + RX(RX::eye).rawValue()));
    // Filled neighbours sit one below their outlines.
    EXPECT_EQ(RX(RX::circleFill).codePoint() + 1, RX(RX::circle).codePoint());
    EXPECT_EQ(RX(RX::checkboxFill).codePoint() + 1, RX(RX::checkboxBlank).codePoint());
    EXPECT_EQ(RX(RX::errorWarningFill).codePoint() + 1, RX(RX::errorWarning).codePoint());
    EXPECT_EQ(RX(RX::checkboxCircleFill).codePoint() + 1, RX(RX::checkboxCircleLine).codePoint());
}

TEST(RXTest, ToolGlyphs)
{
    const std::pair<AnnotationToolKind, RX> rows[] = {
        {AnnotationToolKind::callout, RX::chat1},
        {AnnotationToolKind::calloutFilled, RX::chat1},
        {AnnotationToolKind::pen, RX::pencil},
        {AnnotationToolKind::highlighter, RX::markPen},
        {AnnotationToolKind::arrow, RX::arrowRight},
        {AnnotationToolKind::line, RX::subtract},
        {AnnotationToolKind::text, RX::text},
        {AnnotationToolKind::numberedStep, RX::listOrdered},
        {AnnotationToolKind::blurRect, RX::contrastDrop},
        {AnnotationToolKind::rect, RX::checkboxBlank},
        {AnnotationToolKind::filledRect, RX::checkboxFill},
        {AnnotationToolKind::ellipse, RX::circle},
        {AnnotationToolKind::filledEllipse, RX::circleFill},
        {AnnotationToolKind::redact, RX::eyeOff},
        {AnnotationToolKind::select, RX::cursor},
        {AnnotationToolKind::crop, RX::crop},
        {AnnotationToolKind::spotlight, RX::focus3},
    };
    for (const auto &[tool, glyph] : rows) {
        SCOPED_TRACE(int(tool));
        EXPECT_EQ(RX::forTool(tool), glyph);
    }
}

TEST_F(FontsTest, IconFollowsTheAppearanceUnlessGivenAColour)
{
    QWidget window;
    RXIcon plain(RX::save, 14, std::nullopt, &window);
    RXIcon tinted(RX::save, 14, OV::red, &window);
    EXPECT_EQ(plain.font(), OrveloType::face(OrveloFace::RemixIcon, 14));
    EXPECT_EQ(plain.currentColor(), OV::ink.light());
    EXPECT_EQ(plain.palette().color(QPalette::WindowText), OV::ink.light());

    setAppearanceOverride(&window, Appearance::Dark);
    EXPECT_EQ(plain.currentColor(), OV::ink.dark());
    EXPECT_EQ(plain.palette().color(QPalette::WindowText), OV::ink.dark());
    EXPECT_EQ(tinted.currentColor(), OV::red.dark());
    // Sized like one character of the font, without padding.
    const QFontMetricsF metrics(plain.font());
    EXPECT_EQ(plain.sizeHint().width(), int(std::ceil(metrics.horizontalAdvance(QChar(0xF0B3)))));
    EXPECT_EQ(plain.sizeHint().height(), int(std::ceil(metrics.height())));
}

TEST(FontRegistrarTest, LooksInTheFontsFolderThenAtTheRoot)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("Fonts")));
    const auto copy = [&](const QString &name, const QString &folder) {
        ASSERT_TRUE(QFile::copy(sourceFonts + QLatin1Char('/') + name + QStringLiteral(".ttf"),
                                folder + QLatin1Char('/') + name + QStringLiteral(".ttf")));
    };
    for (const QString &name : FontRegistrar::fontNames()) {
        if (name != QStringLiteral("Poppins-Bold"))
            copy(name, root.path() + QStringLiteral("/Fonts"));
    }

    {
        LogCapture log;
        const QStringList registered = FontRegistrar::registerFrom(root.path());
        EXPECT_EQ(registered.size(), FontRegistrar::fontNames().size() - 1);
        EXPECT_FALSE(registered.contains(QStringLiteral("Poppins-Bold")));
        EXPECT_TRUE(log.contains(QStringLiteral("Font resource not found: Poppins-Bold.ttf")));
        int errors = 0;
        for (const QString &line : log.lines())
            errors += line.contains(QStringLiteral("Font resource not found")) ? 1 : 0;
        EXPECT_EQ(errors, 1);
    }

    copy(QStringLiteral("Poppins-Bold"), root.path());
    LogCapture log;
    EXPECT_EQ(FontRegistrar::registerFrom(root.path()), FontRegistrar::fontNames());
    EXPECT_FALSE(log.contains(QStringLiteral("not found")));
}

namespace {

// A process of its own, so that nothing registered the fonts before it asks.
ORVELO_TEST_CHILD(firstFaceRegistersTheFonts)
{
    if (QFontDatabase::families().contains(QStringLiteral("remixicon")))
        return 2;
    const QFont icons = OrveloType::face(OrveloFace::RemixIcon, 12);
    const QFont poppins = OrveloType::face(OrveloFace::PoppinsBold, 12);
    if (QFontInfo(icons).family() != QStringLiteral("remixicon") ||
        QFontInfo(poppins).family() != QStringLiteral("Poppins"))
        return 3;
    return 0;
}

} // namespace

TEST(FontRegistrarTest, TheFirstFaceAViewAsksForRegistersTheShippedFonts)
{
    const ChildResult child = runChild(QStringLiteral("firstFaceRegistersTheFonts"));
    EXPECT_EQ(child.exitCode, 0) << "2: registered before anyone asked, 3: the faces are missing\n"
                                 << child.output.toStdString();
}

TEST(FontRegistrarTest, RegistersOnlyOnce)
{
    FontRegistrar::registerAll();
    const int families = int(QFontDatabase::families().size());
    LogCapture log;
    FontRegistrar::registerAll();
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u'\n').toStdString();
    EXPECT_EQ(QFontDatabase::families().size(), families);
    EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("remixicon")));
}
