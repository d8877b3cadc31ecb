#include "settings/KeychainStore.h"
#include "settings/SettingsStore.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/FakeSecretStore.h"
#include "support/TempHome.h"
#include "ui/AppearanceController.h"
#include "ui/BrandColor.h"
#include "ui/ColorHex.h"
#include "ui/ColorSchemeSource.h"
#include "ui/OV.h"
#include "ui/SketchRect.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

namespace {

struct TokenRow
{
    const char *name;
    OVDynamicColor token;
    const char *light;
    const char *dark;
};

const TokenRow tokenRows[] = {
    {"ink", OV::ink, "#2B2B30", "#E9E7E0"},
    {"inkSoft", OV::inkSoft, "#5B5B66", "#B3B1AA"},
    {"inkFaint", OV::inkFaint, "#8A8A95", "#82827C"},
    {"line", OV::line, "#2B2B30", "#C9C7C0"},
    {"lineSoft", OV::lineSoft, "#B9B9C2", "#55555D"},
    {"paper", OV::paper, "#F4F1EA", "#23242A"},
    {"surface", OV::surface, "#FBFAF6", "#2C2D34"},
    {"surface2", OV::surface2, "#EFECE4", "#34353D"},
    {"surface3", OV::surface3, "#E6E2D8", "#3D3E47"},
    {"hover", OV::hover, "#E7E3D8", "#41424B"},
    {"navy", OV::navy, "#243C5C", "#243C5C"},
    {"accent", OV::accent, "#243C5C", "#54C4FC"},
    {"orange", OV::orange, "#FD571D", "#FD571D"},
    {"sky", OV::sky, "#2F7FC4", "#6CB6EE"},
    {"skySoft", OV::skySoft, "#CFE2F2", "#2B4761"},
    {"green", OV::green, "#1F8A5B", "#1F8A5B"},
    {"red", OV::red, "#D0402F", "#D0402F"},
    {"amber", OV::amber, "#D68A13", "#D68A13"},
    {"onAccent", OV::onAccent, "#FFFFFF", "#10202E"},
};

std::string hexOf(const QColor &color)
{
    return hexString(color).value_or(QStringLiteral("(none)")).toStdString();
}

// Puts the application back to light after a test that changed it.
class AppearanceTest : public ::testing::Test
{
protected:
    void TearDown() override { setApplicationAppearance(Appearance::Light); }
};

class FakeColorScheme final : public ColorSchemeSource
{
public:
    bool prefersDark() const override { return dark; }
    void set(bool value)
    {
        dark = value;
        Q_EMIT changed();
    }
    bool dark = false;
};

} // namespace

TEST(DesignTokens, EveryTokenHasItsLightAndDarkValue)
{
    for (const TokenRow &row : tokenRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hexOf(row.token.resolved(Appearance::Light)), row.light);
        EXPECT_EQ(hexOf(row.token.resolved(Appearance::Dark)), row.dark);
        EXPECT_EQ(row.token.resolved(Appearance::Light).alpha(), 255);
    }
}

TEST(DesignTokens, BrandColoursAreFixed)
{
    struct Row
    {
        const char *name;
        QColor color;
        const char *hex;
    };
    const Row rows[] = {
        {"navy", BrandColor::orveloNavy, "#243C5C"},
        {"orange", BrandColor::orveloOrvOrange, "#FD571D"},
        {"sky", BrandColor::orveloSky, "#54C4FC"},
        {"ice", BrandColor::orveloIce, "#DDEBF3"},
        {"hairline", BrandColor::orveloHairline, "#E9ECEF"},
        {"blue", BrandColor::orveloBlue, "#54C4FC"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hexOf(row.color), row.hex);
    }
    EXPECT_EQ(BrandColor::orveloBlue, BrandColor::orveloSky);
}

TEST(ColorHex, ParsesExactlySixHexDigits)
{
    struct Case
    {
        const char *name;
        QString text;
        std::optional<QColor> expected;
    };
    const Case cases[] = {
        {"either letter case", QStringLiteral("#1a2B3c"), QColor(26, 43, 60)},
        {"no hash sign", QStringLiteral("243C5C"), QColor(36, 60, 92)},
        {"spaces and tabs trimmed", QStringLiteral("  243C5C\t"), QColor(36, 60, 92)},
        {"no-break space trimmed", QStringLiteral("\u00a0#243C5C"), QColor(36, 60, 92)},
        {"plus sign and five digits", QStringLiteral("+12345"), QColor(0x01, 0x23, 0x45)},
        {"black", QStringLiteral("#000000"), QColor(0, 0, 0)},
        {"white", QStringLiteral("#ffffff"), QColor(255, 255, 255)},
        {"line break not trimmed", QStringLiteral("#243C5C\n"), std::nullopt},
        {"leading line break", QStringLiteral("\n243C5C"), std::nullopt},
        {"two hash signs", QStringLiteral("##243C5C"), std::nullopt},
        {"three digits", QStringLiteral("#FFF"), std::nullopt},
        {"seven digits", QStringLiteral("#1234567"), std::nullopt},
        {"not a hex digit", QStringLiteral("#12345G"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"hash only", QStringLiteral("#"), std::nullopt},
        {"inner space", QStringLiteral("#12 456"), std::nullopt},
        {"hex prefix", QStringLiteral("0x1234"), std::nullopt},
        {"minus with a value", QStringLiteral("-12345"), std::nullopt},
        {"minus zero", QStringLiteral("-00000"), QColor(0, 0, 0)},
        {"sign alone", QStringLiteral("+"), std::nullopt},
        {"full-width digits", QStringLiteral("１２３４５６"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = colorFromHex(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->rgba(), c.expected->rgba());
            EXPECT_EQ(parsed->alpha(), 255);
        }
    }
}

TEST(ColorHex, FormatsUpperCaseSRGBAndRoundTrips)
{
    struct Case
    {
        const char *name;
        QColor color;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"rgb", QColor(26, 43, 60), QStringLiteral("#1A2B3C")},
        {"alpha ignored", QColor(36, 60, 92, 10), QStringLiteral("#243C5C")},
        {"half rounds away from zero", QColor::fromRgbF(0.5f, 0.0f, 1.0f),
         QStringLiteral("#8000FF")},
        {"hsv converts to sRGB", QColor::fromHsv(0, 255, 255), QStringLiteral("#FF0000")},
        {"cmyk converts to sRGB", QColor::fromCmyk(0, 255, 255, 0), QStringLiteral("#FF0000")},
        {"extended inside sRGB", QColor::fromRgbF(0.0f, 1.0f, 0.0f).toExtendedRgb(),
         QStringLiteral("#00FF00")},
        {"extended outside sRGB", QColor::fromRgbF(1.5f, 0.0f, 0.0f), std::nullopt},
        {"invalid", QColor(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hexString(c.color), c.expected);
    }

    // Every token survives parse -> format, and a format is always "#" and six digits.
    for (const TokenRow &row : tokenRows) {
        for (const char *hex : {row.light, row.dark}) {
            SCOPED_TRACE(hex);
            const auto parsed = colorFromHex(QString::fromLatin1(hex));
            ASSERT_TRUE(parsed);
            EXPECT_EQ(hexString(*parsed), QString::fromLatin1(hex));
        }
    }
    for (int v = 0; v < 256; v += 5) {
        const QString hex = *hexString(QColor(v, 255 - v, v / 2));
        EXPECT_EQ(hex.size(), 7);
        EXPECT_EQ(hexString(*colorFromHex(hex)), hex);
    }
}

TEST(SketchRect, ClampsTheRadiusAndStaysInsideItsRect)
{
    const QRectF small(0, 0, 18, 18);
    const QPainterPath squircle = SketchRect(8).path(small);
    EXPECT_EQ(squircle.boundingRect(), small);
    // The corner is cut: the rectangle's corner point is outside, the centre inside.
    EXPECT_FALSE(squircle.contains(QPointF(0.5, 0.5)));
    EXPECT_TRUE(squircle.contains(QPointF(9, 9)));
    // Any radius beyond half the shorter side gives the same, fully rounded shape.
    const QRectF wide(0, 0, 100, 40);
    EXPECT_EQ(SketchRect(60).path(wide), SketchRect(20).path(wide));
    EXPECT_NE(SketchRect(8).path(wide), SketchRect(10).path(wide));
    // Continuous corners bend over more of the edge than a circular arc does.
    QPainterPath circular;
    circular.addRoundedRect(wide, 8, 8);
    EXPECT_TRUE(circular.contains(QPointF(6, 0.4)));
    EXPECT_FALSE(SketchRect(8).path(wide).contains(QPointF(6, 0.4)));
}

TEST_F(AppearanceTest, WidgetsInheritTheNearestExplicitAppearance)
{
    QWidget window;
    auto *panel = new QWidget(&window);
    auto *child = new QWidget(panel);
    EXPECT_EQ(appearanceOf(child), Appearance::Light);

    setApplicationAppearance(Appearance::Dark);
    EXPECT_EQ(appearanceOf(child), Appearance::Dark);
    EXPECT_EQ(OV::ink.resolved(child), OV::ink.dark());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), OV::paper.dark());

    setAppearanceOverride(panel, Appearance::Light);
    EXPECT_EQ(appearanceOf(child), Appearance::Light);
    EXPECT_EQ(appearanceOf(&window), Appearance::Dark);
    EXPECT_EQ(child->palette().color(QPalette::Text), OV::ink.light());

    // A separate window does not inherit from the widget that owns it.
    QWidget dialog(child, Qt::Window);
    EXPECT_EQ(appearanceOf(&dialog), Appearance::Dark);

    setAppearanceOverride(panel, std::nullopt);
    EXPECT_EQ(appearanceOf(child), Appearance::Dark);
    EXPECT_EQ(child->palette().color(QPalette::Text), OV::ink.dark());
}

TEST_F(AppearanceTest, SettingWinsOverTheDesktopOnlyForLightAndDark)
{
    FakeColorScheme desktop;
    AppearanceController controller(desktop);
    QSignalSpy changes(&controller, &AppearanceController::appearanceChanged);
    EXPECT_EQ(applicationAppearance(), Appearance::Light);

    struct Step
    {
        const char *name;
        std::optional<QString> setting;
        std::optional<bool> desktopDark;
        Appearance expected;
    };
    const Step steps[] = {
        {"desktop turns dark", std::nullopt, true, Appearance::Dark},
        {"user picks Light", QStringLiteral("Light"), std::nullopt, Appearance::Light},
        {"desktop changes under Light", std::nullopt, false, Appearance::Light},
        {"user picks Dark", QStringLiteral("Dark"), std::nullopt, Appearance::Dark},
        {"lower-case dark follows the desktop", QStringLiteral("dark"), std::nullopt,
         Appearance::Light},
        {"System follows the desktop", QStringLiteral("System"), true, Appearance::Dark},
        {"desktop back to light", std::nullopt, false, Appearance::Light},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.setting)
            controller.applyAppearance(*step.setting);
        if (step.desktopDark)
            desktop.set(*step.desktopDark);
        EXPECT_EQ(controller.effectiveAppearance(), step.expected);
        EXPECT_EQ(applicationAppearance(), step.expected);
    }
    EXPECT_GE(changes.count(), 5);
}

TEST_F(AppearanceTest, FollowsTheAppearanceSetting)
{
    TempHome home;
    UserDefaults defaults(home.configHome() + QStringLiteral("/defaults.plist"));
    FakeSecretStore secrets;
    KeychainStore keychain(secrets);
    NotificationCenter center;
    SettingsStore settings(defaults, keychain, center);
    settings.setAppearance(QStringLiteral("Dark"));

    FakeColorScheme desktop;
    AppearanceController controller(desktop);
    controller.followSettings(settings);
    EXPECT_EQ(applicationAppearance(), Appearance::Dark);

    settings.setAppearance(QStringLiteral("System"));
    EXPECT_EQ(applicationAppearance(), Appearance::Light);
    desktop.set(true);
    EXPECT_EQ(applicationAppearance(), Appearance::Dark);
    settings.setAppearance(QStringLiteral("Light"));
    EXPECT_EQ(applicationAppearance(), Appearance::Light);
}
