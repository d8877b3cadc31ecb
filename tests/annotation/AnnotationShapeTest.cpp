#include "annotation/AnnotationShape.h"

#include "annotation/AnnotationDocument.h"
#include "annotation/AnnotationText.h"
#include "annotation/AnnotationTool.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using S = AnnotationShape;

void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_DOUBLE_EQ(actual.x(), expected.x());
    EXPECT_DOUBLE_EQ(actual.y(), expected.y());
    EXPECT_DOUBLE_EQ(actual.width(), expected.width());
    EXPECT_DOUBLE_EQ(actual.height(), expected.height());
}

} // namespace

TEST(AnnotationShape, BoundsOfEveryKind)
{
    const QColor red(Qt::red);
    struct Case
    {
        const char *name;
        AnnotationShape shape;
        QRectF bounds;
    };
    const Case cases[] = {
        {"stroke without points grows the zero box by half the width", S::Stroke{{}, red, 4},
         QRectF(-2, -2, 4, 4)},
        {"stroke box of its points", S::Stroke{{{10, 20}, {30, 5}}, red, 2}, QRectF(9, 4, 22, 17)},
        {"highlighter like a stroke", S::Highlighter{{{0, 0}, {10, 10}}, red, 10},
         QRectF(-5, -5, 20, 20)},
        {"redaction stroke like a stroke", S::RedactStroke{{{4, 4}}, 6}, QRectF(1, 1, 6, 6)},
        {"arrow grows by its full width", S::Arrow{{10, 10}, {20, 10}, red, 4},
         QRectF(6, 6, 18, 8)},
        {"line backwards", S::Line{{20, 30}, {10, 10}, red, 1}, QRectF(9, 9, 12, 22)},
        {"step", S::NumberedStep{3, {50, 50}, 14, red}, QRectF(36, 36, 28, 28)},
        {"spotlight", S::Spotlight{{10, 20}, 5}, QRectF(5, 15, 10, 10)},
        {"callout reaches its far tip", S::Callout{{0, 0, 100, 50}, {300, 200}, {}, red, 16, false},
         QRectF(0, 0, 304, 204)},
        {"callout tip inside the bubble", S::Callout{{0, 0, 100, 50}, {50, 25}, {}, red, 16, true},
         QRectF(0, 0, 100, 50)},
        {"outlined rect is not grown", S::Rect{{1, 2, 3, 4}, red, 10}, QRectF(1, 2, 3, 4)},
        {"filled rect", S::FilledRect{{1, 2, 3, 4}, red}, QRectF(1, 2, 3, 4)},
        {"ellipse", S::Ellipse{{1, 2, 3, 4}, red, 10}, QRectF(1, 2, 3, 4)},
        {"filled ellipse", S::FilledEllipse{{1, 2, 3, 4}, red}, QRectF(1, 2, 3, 4)},
        {"blur", S::BlurRect{{1, 2, 3, 4}, 20}, QRectF(1, 2, 3, 4)},
        {"crop", S::Crop{{1, 2, 3, 4}}, QRectF(1, 2, 3, 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(c.shape.bounds(), c.bounds);
    }
}

TEST(AnnotationShape, TextBoundsAreAtLeast24WideAndAsHighAsTheLaidOutText)
{
    const AnnotationShape narrow = S::Text{QStringLiteral("Hi there"), {5, 6}, Qt::black, 18, 10};
    const QRectF bounds = narrow.bounds();
    EXPECT_EQ(bounds.topLeft(), QPointF(5, 6));
    EXPECT_DOUBLE_EQ(bounds.width(), 24);
    EXPECT_DOUBLE_EQ(bounds.height(),
                     AnnotationText::measure(QStringLiteral("Hi there"), 18, 24).height());
    // Wrapped at 24 pixels, two words take two lines.
    EXPECT_GT(bounds.height(), AnnotationText::measure(QStringLiteral("Hi"), 18, 24).height());
}

TEST(AnnotationShape, KindNamesRoundTrip)
{
    std::set<QString> names;
    for (int i = 0; i < AnnotationShape::kindCount; ++i) {
        const auto kind = AnnotationShape::Kind(i);
        names.insert(AnnotationShape::kindName(kind));
        EXPECT_EQ(AnnotationShape::kindNamed(AnnotationShape::kindName(kind)), kind);
    }
    EXPECT_EQ(names.size(), size_t(AnnotationShape::kindCount));
    EXPECT_EQ(AnnotationShape::kindName(AnnotationShape::Kind::NumberedStep),
              QStringLiteral("numberedStep"));
    EXPECT_FALSE(AnnotationShape::kindNamed(u"Stroke").has_value());
}

TEST(AnnotationText, MeasuresLinesAndWraps)
{
    const QSizeF oneLine = AnnotationText::measure(QStringLiteral("x"), 18, 240);
    ASSERT_GT(oneLine.height(), 0);

    const QSizeF empty = AnnotationText::measure(QString(), 18, 240);
    EXPECT_EQ(empty.height(), oneLine.height());

    const QSizeF threeLines = AnnotationText::measure(QStringLiteral("a\nb\nc"), 18, 240);
    EXPECT_NEAR(threeLines.height(), 3 * oneLine.height(), 2);

    // A width of 0 lays out at width 1: every letter on its own line.
    const QSizeF zeroWidth = AnnotationText::measure(QStringLiteral("abc"), 18, 0);
    EXPECT_EQ(zeroWidth, AnnotationText::measure(QStringLiteral("abc"), 18, 1));
    EXPECT_NEAR(zeroWidth.height(), 3 * oneLine.height(), 2);

    const QString sentence = QStringLiteral("a sentence long enough to wrap twice or more");
    const QSizeF unwrapped = AnnotationText::measure(sentence, 18, 1e9);
    const QSizeF wrapped = AnnotationText::measure(sentence, 18, 120);
    EXPECT_EQ(unwrapped.height(), oneLine.height());
    EXPECT_LE(wrapped.width(), 120);
    EXPECT_GE(wrapped.height(), 3 * oneLine.height() - 2);
    // Whole pixels, and larger fonts take more room.
    EXPECT_EQ(wrapped.width(), std::ceil(wrapped.width()));
    EXPECT_GT(AnnotationText::measure(QStringLiteral("x"), 36, 240).height(), oneLine.height());
}

TEST(AnnotationTool, EqualityIgnoresTheStyle)
{
    EXPECT_EQ(AnnotationTool::pen(Qt::red, 3), AnnotationTool::pen(Qt::blue, 8));
    EXPECT_EQ(AnnotationTool::blurRect(5), AnnotationTool::blurRect(40));
    EXPECT_FALSE(AnnotationTool::select() == AnnotationTool::crop());
    EXPECT_FALSE(AnnotationTool::crop() == AnnotationTool::spotlight());
    EXPECT_FALSE(AnnotationTool::select() == AnnotationTool::spotlight());
    EXPECT_FALSE(AnnotationTool::callout(Qt::red, 18) ==
                 AnnotationTool::calloutFilled(Qt::red, 18));
    EXPECT_FALSE(AnnotationTool::rect(Qt::red, 3) == AnnotationTool::filledRect(Qt::red));
}

TEST(AnnotationTool, ShortcutKeysAreUniqueAndCaseSensitive)
{
    std::set<char16_t> keys;
    for (int i = 0; i < AnnotationTool::kindCount; ++i) {
        const auto kind = AnnotationTool::Kind(i);
        const QChar key = AnnotationTool::shortcutKey(kind);
        keys.insert(key.unicode());
        EXPECT_EQ(AnnotationTool::kindForShortcutKey(key), kind) << key.toLatin1();
    }
    EXPECT_EQ(keys.size(), size_t(AnnotationTool::kindCount));
    EXPECT_EQ(AnnotationTool::kindForShortcutKey(u'g'), AnnotationTool::Kind::Callout);
    EXPECT_EQ(AnnotationTool::kindForShortcutKey(u'G'), AnnotationTool::Kind::CalloutFilled);
    EXPECT_EQ(AnnotationTool::kindForShortcutKey(u'e'), AnnotationTool::Kind::Ellipse);
    EXPECT_EQ(AnnotationTool::kindForShortcutKey(u'E'), AnnotationTool::Kind::FilledEllipse);
    EXPECT_FALSE(AnnotationTool::kindForShortcutKey(u'z').has_value());
    EXPECT_EQ(AnnotationTool::label(AnnotationTool::Kind::CalloutFilled),
              QStringLiteral("Filled Callout"));
}

TEST(AnnotationTool, CarriesOnlyItsKindsStyle)
{
    const auto build = [](AnnotationTool::Kind kind) {
        return AnnotationTool::withStyle(kind, Qt::green, 7, 22, 30);
    };
    const AnnotationTool blur = build(AnnotationTool::Kind::BlurRect);
    EXPECT_EQ(blur.radius(), 30);
    EXPECT_FALSE(blur.color().has_value());
    EXPECT_FALSE(blur.width().has_value());

    const AnnotationTool redact = build(AnnotationTool::Kind::Redact);
    EXPECT_EQ(redact.width(), 7);
    EXPECT_FALSE(redact.color().has_value());

    const AnnotationTool text = build(AnnotationTool::Kind::Text);
    EXPECT_EQ(text.color(), QColor(Qt::green));
    EXPECT_EQ(text.fontSize(), 22);
    EXPECT_FALSE(text.width().has_value());

    const AnnotationTool select = build(AnnotationTool::Kind::Select);
    EXPECT_FALSE(select.color() || select.width() || select.fontSize() || select.radius());
}

TEST(AnnotationDocument, ClampSpotlightKeepsTheCircleInside)
{
    const QRectF area(0, 0, 100, 60);
    struct Case
    {
        const char *name;
        QPointF center;
        qreal radius;
        QPointF expectedCenter;
        qreal expectedRadius;
    };
    const Case cases[] = {
        {"outside moves onto the nearest edge with no room", {-10, 30}, 20, {0, 30}, 0},
        {"below and right snaps to the corner", {150, 90}, 20, {100, 60}, 0},
        {"middle keeps a radius that fits", {50, 30}, 20, {50, 30}, 20},
        {"middle cuts a radius that does not", {50, 30}, 50, {50, 30}, 30},
        {"near a corner the nearest edge decides", {10, 5}, 20, {10, 5}, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [center, radius] = AnnotationDocument::clampSpotlight(c.center, c.radius, area);
        EXPECT_EQ(center, c.expectedCenter);
        EXPECT_DOUBLE_EQ(radius, c.expectedRadius);
    }
}
