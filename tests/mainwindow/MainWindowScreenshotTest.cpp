#include "MainWindowFixture.h"

#include "mainwindow/MainWindowController.h"
#include "mainwindow/MainWindowView.h"
#include "support/TestArtifacts.h"
#include "ui/OV.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTest>

// The main window as the display draws it, signed in, in both appearances. The pictures
// are kept under the build's artifacts folder to look at.
namespace {

class MainWindowScreenshotTest : public MainWindowFixture
{
};

} // namespace

TEST_F(MainWindowScreenshotTest, DrawsInLightAndDark)
{
    if (QGuiApplication::platformName() != u"xcb")
        GTEST_SKIP() << "needs the test session's display";
    storeConnection(QStringLiteral("https://odoo.example.com:8069"), QStringLiteral("Ada Lovelace"));
    signIn();
    ASSERT_TRUE(QDir().mkpath(artifactsFolder()));

    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const bool dark = appearance == Appearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        settings.setAppearance(dark ? QStringLiteral("Dark") : QStringLiteral("Light"));
        // The timer pill idle in the light picture, running in the dark one.
        TestFlag tracking;
        tracking.value = dark;
        MainWindowEnvironment env = environment();
        env.tracking.isTracking = tracking.flag();
        MainWindowController controller;
        controller.open(env, MainSection::record);
        QWidget *window = controller.window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QTest::qWait(200);

        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QString path = artifactsFolder() +
                             (dark ? QStringLiteral("/main-window-dark.png") : QStringLiteral("/main-window-light.png"));
        EXPECT_TRUE(shot.save(path)) << path.toStdString();

        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x)
                colours.insert(shot.pixel(x, y) & 0xffffff);
        }
        const auto has = [&](const OVDynamicColor &token) {
            return colours.contains(token.resolved(appearance).rgb() & 0xffffff);
        };
        EXPECT_GT(colours.size(), 30) << "text and the mark bring many shades";
        EXPECT_TRUE(has(OV::navy)) << "rail and app bar";
        EXPECT_TRUE(has(OV::surface)) << "the section's background";
        EXPECT_TRUE(has(OV::sky)) << "the active rail button";
        if (dark) {
            EXPECT_TRUE(has(OV::orange)) << "the running timer's dot";
        }
        // The rail fills the left column below the bar.
        EXPECT_EQ(shot.pixel(20, shot.height() - 20) & 0xffffff, OV::navy.resolved(appearance).rgb() & 0xffffff);
    }
}
