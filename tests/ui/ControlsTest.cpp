#include "ui/CapText.h"
#include "ui/FontRegistrar.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OVCheckbox.h"
#include "ui/OVSegmented.h"
#include "ui/OVSwitch.h"
#include "ui/OrveloType.h"

#include <cmath>
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

namespace {

class ControlsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }
    void TearDown() override { setApplicationAppearance(Appearance::Light); }
};

const QColor white(255, 255, 255);
const QColor clear(0, 0, 0, 0);

constexpr qreal trackHeightHalf() { return OVSwitch::trackHeight / 2; }

QColor faded(QColor color)
{
    color.setAlphaF(0.88f);
    return color;
}

} // namespace

TEST_F(ControlsTest, ButtonMetricsAndColoursByKindAndSize)
{
    struct Kind
    {
        const char *name;
        OVButtonKind kind;
        OVDynamicColor fill;
        std::optional<OVDynamicColor> pressed; // none: the fill at 88 %
        OVDynamicColor label;
        OVDynamicColor border;
    };
    const Kind kinds[] = {
        {"normal", OVButtonKind::normal, OV::surface, OV::hover, OV::ink, OV::lineSoft},
        {"primary", OVButtonKind::primary, OV::accent, std::nullopt, OV::onAccent,
         OVDynamicColor(clear)},
        {"green", OVButtonKind::green, OV::green, std::nullopt, OVDynamicColor(white),
         OVDynamicColor(clear)},
        {"orange", OVButtonKind::orange, OV::orange, std::nullopt, OVDynamicColor(white),
         OVDynamicColor(clear)},
        {"red", OVButtonKind::red, OV::red, std::nullopt, OVDynamicColor(white),
         OVDynamicColor(clear)},
    };
    struct Size
    {
        const char *name;
        bool small;
        bool iconOnly;
        qreal fontSize;
        qreal horizontal;
        qreal vertical;
    };
    const Size sizes[] = {
        {"regular", false, false, 13, 12, 6},
        {"small", true, false, 12.5, 10, 4},
        {"regular icon-only", false, true, 13, 7, 6},
        {"small icon-only", true, true, 12.5, 7, 4},
    };
    const QString label = QStringLiteral("Save changes");

    QWidget window;
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        setAppearanceOverride(&window, appearance);
        for (const Kind &kind : kinds) {
            for (const Size &size : sizes) {
                SCOPED_TRACE(std::string(kind.name) + ", " + size.name +
                             (appearance == Appearance::Dark ? ", dark" : ", light"));
                OVButton button(label, {kind.kind, size.small, size.iconOnly}, &window);
                const QFont font = OrveloType::poppins(size.fontSize, QFont::Normal);
                EXPECT_EQ(button.font(), font);
                const QFontMetricsF metrics(font);
                EXPECT_EQ(
                    button.sizeHint(),
                    QSize(int(std::ceil(metrics.horizontalAdvance(label) + 2 * size.horizontal)),
                          int(std::ceil(metrics.height() + 2 * size.vertical))));

                const QPalette palette = button.palette();
                EXPECT_EQ(palette.color(QPalette::Button), kind.fill.resolved(appearance));
                EXPECT_EQ(palette.color(QPalette::ButtonText), kind.label.resolved(appearance));
                EXPECT_EQ(palette.color(QPalette::Mid), kind.border.resolved(appearance));

                // Pressing swaps the fill; releasing restores it.
                button.resize(button.sizeHint());
                QTest::mousePress(&button, Qt::LeftButton);
                EXPECT_EQ(button.palette().color(QPalette::Button),
                          kind.pressed ? kind.pressed->resolved(appearance)
                                       : faded(kind.fill.resolved(appearance)));
                QTest::mouseRelease(&button, Qt::LeftButton);
                EXPECT_EQ(button.palette().color(QPalette::Button), kind.fill.resolved(appearance));
            }
        }
    }
}

TEST_F(ControlsTest, ButtonFollowsAnAppearanceChange)
{
    OVButton button(QStringLiteral("Go"), {OVButtonKind::primary});
    EXPECT_EQ(button.palette().color(QPalette::Button), OV::accent.light());
    setApplicationAppearance(Appearance::Dark);
    EXPECT_EQ(button.palette().color(QPalette::Button), OV::accent.dark());
    EXPECT_EQ(button.palette().color(QPalette::ButtonText), OV::onAccent.dark());
    EXPECT_EQ(button.cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ControlsTest, IconLabelAddsItsGlyph)
{
    OVButton textOnly(QStringLiteral("Save"), {OVButtonKind::normal, true, false});
    OVButton withIcon(QStringLiteral("Save"), {OVButtonKind::normal, true, false});
    withIcon.setLabelIcon(RX::save, 14);
    OVButton iconOnly(RX::save, {OVButtonKind::red, true, true});
    iconOnly.setLabelIcon(RX::save, 14);
    EXPECT_GT(withIcon.sizeHint().width(), textOnly.sizeHint().width());
    // An icon-only button is its glyph plus 7 points each side.
    const QFontMetricsF glyph(OrveloType::face(OrveloFace::RemixIcon, 14));
    EXPECT_EQ(iconOnly.sizeHint().width(),
              int(std::ceil(std::ceil(glyph.horizontalAdvance(RX(RX::save).rawValue())) + 14)));
}

TEST_F(ControlsTest, CheckboxTogglesFromBoxAndLabel)
{
    QWidget window;
    OVCheckbox box(QStringLiteral("Launch at login"), false, &window);
    box.resize(box.sizeHint());
    QSignalSpy toggled(&box, &QAbstractButton::toggled);
    EXPECT_EQ(box.palette().color(QPalette::Button), OV::surface.light());

    const QPoint onBox(int(OVCheckbox::boxSize / 2), box.height() / 2);
    const QPoint onGap(int(OVCheckbox::boxSize + OVCheckbox::spacing / 2), box.height() / 2);
    const QPoint onLabel(box.width() - 3, box.height() / 2);
    QTest::mouseClick(&box, Qt::LeftButton, {}, onLabel);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(box.palette().color(QPalette::Button), OV::accent.light());
    EXPECT_EQ(box.palette().color(QPalette::ButtonText), OV::onAccent.light());
    QTest::mouseClick(&box, Qt::LeftButton, {}, onGap);
    EXPECT_FALSE(box.isChecked());
    QTest::mouseClick(&box, Qt::LeftButton, {}, onBox);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(toggled.count(), 3);

    setAppearanceOverride(&window, Appearance::Dark);
    EXPECT_EQ(box.palette().color(QPalette::Button), OV::accent.dark());
    EXPECT_EQ(box.palette().color(QPalette::Mid), OV::line.dark());
    EXPECT_EQ(box.palette().color(QPalette::WindowText), OV::ink.dark());
    EXPECT_EQ(box.font(), OrveloType::face(OrveloFace::PoppinsRegular, 14));
}

TEST_F(ControlsTest, SwitchTogglesFromTrackLabelAndSpace)
{
    QWidget window;
    OVSwitch toggle(QStringLiteral("Keep offline"), false, &window);
    toggle.resize(toggle.sizeHint());
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    EXPECT_EQ(toggle.font(), OrveloType::face(OrveloFace::PoppinsSemiBold, 12));
    EXPECT_EQ(toggle.palette().color(QPalette::Button), OV::lineSoft.light());

    const QRectF track = toggle.trackRect();
    EXPECT_EQ(track.right(), toggle.width());
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(3, toggle.height() / 2));
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggle.palette().color(QPalette::Button), OV::green.light());
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, track.center().toPoint());
    EXPECT_FALSE(toggle.isChecked());
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle.isChecked());
    EXPECT_EQ(toggled.count(), 3);

    // The knob sits at the right end while on and at the left end while off.
    const QPoint leftEnd(int(track.left() + trackHeightHalf()), int(track.center().y()));
    const QPoint rightEnd(int(track.right() - trackHeightHalf()), int(track.center().y()));
    QImage on = toggle.grab().toImage();
    EXPECT_EQ(on.pixelColor(rightEnd), white);
    EXPECT_EQ(on.pixelColor(leftEnd), OV::green.light());
    toggle.setChecked(false);
    QImage off = toggle.grab().toImage();
    EXPECT_EQ(off.pixelColor(leftEnd), white);
    EXPECT_EQ(off.pixelColor(rightEnd), OV::lineSoft.light());

    // Disabled: no toggling by click or key, and the colours fade.
    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, track.center().toPoint());
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_LT(toggle.palette().color(QPalette::Button).alphaF(), 0.5);
    EXPECT_LT(toggle.palette().color(QPalette::WindowText).alphaF(), 0.5);
    toggle.setEnabled(true);
    EXPECT_EQ(toggle.palette().color(QPalette::WindowText), OV::ink.light());

    setAppearanceOverride(&window, Appearance::Dark);
    EXPECT_EQ(toggle.palette().color(QPalette::WindowText), OV::ink.dark());
    EXPECT_EQ(toggle.palette().color(QPalette::Button), OV::lineSoft.dark());
}

TEST_F(ControlsTest, SegmentedSelectsByValue)
{
    OVSegmented picker({{QStringLiteral("stable"), QStringLiteral("Stable")},
                        {QStringLiteral("preview"), QStringLiteral("Preview")},
                        {QStringLiteral("beta"), QStringLiteral("Beta")}},
                       QStringLiteral("stable"));
    picker.resize(300, picker.sizeHint().height());
    QSignalSpy changed(&picker, &OVSegmented::selectionChanged);

    EXPECT_EQ(picker.dividerRects().size(), 2);
    EXPECT_TRUE(picker.isSegmentSelected(0));
    EXPECT_FALSE(picker.isSegmentSelected(1));
    // Segments share the width equally around the dividers.
    EXPECT_NEAR(picker.segmentRect(0).width(), (300 - 2 * OVSegmented::dividerWidth) / 3, 0.01);

    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.segmentRect(2).center().toPoint());
    EXPECT_EQ(picker.selection(), QVariant(QStringLiteral("beta")));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0), QVariant(QStringLiteral("beta")));
    EXPECT_TRUE(picker.isSegmentSelected(2));
    EXPECT_FALSE(picker.isSegmentSelected(0));

    // A click on a divider selects nothing.
    QTest::mouseClick(&picker, Qt::LeftButton, {}, picker.dividerRects().at(0).center().toPoint());
    EXPECT_EQ(changed.count(), 1);

    // No option matches: nothing highlighted. Two options with one value: both.
    picker.setSelection(QStringLiteral("nightly"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(picker.isSegmentSelected(i));
    picker.setOptions(
        {{1, QStringLiteral("One")}, {1, QStringLiteral("Uno")}, {2, QStringLiteral("Two")}});
    picker.setSelection(1);
    EXPECT_TRUE(picker.isSegmentSelected(0));
    EXPECT_TRUE(picker.isSegmentSelected(1));
    EXPECT_FALSE(picker.isSegmentSelected(2));
}

TEST_F(ControlsTest, SegmentedWithOneOrNoOptions)
{
    OVSegmented one({{0, QStringLiteral("Only")}}, 0);
    EXPECT_TRUE(one.dividerRects().isEmpty());
    EXPECT_GT(one.sizeHint().width(), 0);
    OVSegmented none;
    EXPECT_TRUE(none.dividerRects().isEmpty());
    EXPECT_EQ(none.sizeHint().width(), 0);
    EXPECT_FALSE(none.isSegmentSelected(0));
}

TEST_F(ControlsTest, CapTextIsUpperCaseInTheSoftInk)
{
    CapText caption(QStringLiteral("General"));
    EXPECT_EQ(caption.text(), QStringLiteral("GENERAL"));
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), OV::inkSoft.light());
    EXPECT_EQ(caption.font().letterSpacing(), 1);
    EXPECT_EQ(QFontInfo(caption.font()).styleName(), QStringLiteral("Bold"));
    setApplicationAppearance(Appearance::Dark);
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), OV::inkSoft.dark());
}
