// The text of a screenshot, as the application composes its capture: read when the
// setting asks for it, through the recogniser the capture services hold.

#include "app/RunningAppFixture.h"
#include "capture/CaptureCoordinator.h"
#include "capture/CaptureEngine.h"
#include "platform/ScreenCapture.h"
#include "support/AwaitTask.h"

#include <optional>

#include <QFontDatabase>
#include <QLabel>

namespace {

using CaptureTextTest = RunningAppFixture;

TEST_F(CaptureTextTest, ACaptureCarriesTheTextOnScreenOnlyWhileTextRecognitionIsOn)
{
    signIn();
    defaults.set(SettingsKeys::captureFlashEnabled, false);
    defaults.set(SettingsKeys::captureSoundEnabled, false);
    defaults.set(SettingsKeys::captureAutoClipboard, false);
    launch();
    ASSERT_TRUE(delegate->guiDidSetUp());

    const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    ASSERT_GE(fontId, 0) << "DejaVu Sans is missing (Debian package fonts-dejavu-core)";
    const QString family = QFontDatabase::applicationFontFamilies(fontId).value(0);
    QLabel sign(QStringLiteral("Invoice 4711 paid"), nullptr, Qt::Window | Qt::FramelessWindowHint);
    sign.setStyleSheet(QStringLiteral("QLabel { background: white; color: black; padding: 16px; "
                                      "font-family: \"%1\"; font-size: 30px; }")
                           .arg(family));
    sign.setWindowTitle(QStringLiteral("Invoice sign"));
    sign.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sign));

    // The window as the window picker offers it, once the screen shows it painted: a
    // busy session maps and paints it late.
    CaptureCoordinator &coordinator = delegate->captureServices()->coordinator();
    std::optional<ScreenWindow> window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window.reset();
            for (const ScreenWindow &listed :
                 awaitTask(coordinator.engine().listCapturableWindows())) {
                if (listed.title == sign.windowTitle())
                    window = listed;
            }
            return window &&
                   awaitTask(coordinator.engine().captureWindow(*window)).pixelColor(2, 2) ==
                       QColor(Qt::white);
        },
        5000));

    const struct Row
    {
        const char *name;
        bool recognitionOn;
        std::optional<QString> text;
    } rows[] = {
        {"on", true, QStringLiteral("Invoice 4711 paid")},
        {"off", false, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        defaults.set(SettingsKeys::captureOcrEnabled, row.recognitionOn);
        awaitTask(coordinator.captureWindow(*window), 60000);
        ASSERT_TRUE(coordinator.lastCapture())
            << qPrintable(coordinator.errorMessage().value_or(QString()));
        EXPECT_EQ(coordinator.lastCapture()->recognizedText, row.text);
    }
}

} // namespace
