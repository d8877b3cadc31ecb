// The capture menu of the screenshot section: its shortcut hints, what each button
// starts, and the progress and error lines that follow the coordinator.

#include "capture/CaptureMenuView.h"
#include "ui/ElidedLabel.h"

#include "CaptureSurfaceFixture.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CaptureMenuViewTest : public surfaces::CaptureSurfaceFixture
{
protected:
    CaptureMenuActions recording()
    {
        return {[this] { started.append(s("screen")); }, [this] { started.append(s("region")); },
                [this] { started.append(s("window")); }, [this] { started.append(s("app")); }};
    }

    QStringList hints(const CaptureMenuView &view) const
    {
        QStringList result;
        for (const CaptureMenuButton *button : view.buttons())
            result.append(button->text() + s(" ") + button->shortcutHint());
        return result;
    }

    QStringList started;
};

TEST_F(CaptureMenuViewTest, ButtonsShowTheirShortcutsAndStartTheirCapture)
{
    CaptureMenuView view(*coordinator, &bindings, recording());
    EXPECT_EQ(hints(view), (QStringList{s("Screen Ctrl+Shift+6"), s("Region Ctrl+Shift+7"), s("Window Ctrl+Shift+8"),
                                        s("App ")}));
    EXPECT_EQ(view.buttons().first()->kind(), OVButtonKind::primary);

    for (CaptureMenuButton *button : view.buttons())
        QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(started, (QStringList{s("screen"), s("region"), s("window"), s("app")}));
}

TEST_F(CaptureMenuViewTest, HintsFollowTheBindingsWhenShownAgain)
{
    CaptureMenuView view(*coordinator, &bindings, recording());
    bindings.overrides[HotkeyAction::CaptureRegion] = HotkeyCombo::unbound();
    bindings.overrides[HotkeyAction::CaptureWindow] = HotkeyCombo{0, 0x80000 | 0x100000}; // Ctrl+Alt+A
    view.show();
    EXPECT_EQ(hints(view), (QStringList{s("Screen Ctrl+Shift+6"), s("Region —"), s("Window Ctrl+Alt+A"), s("App ")}));

    // Without a hotkey manager there are no shortcuts to show, and a missing entry
    // point leaves its button disabled.
    CaptureMenuView bare(*coordinator, nullptr, {});
    EXPECT_EQ(hints(bare), (QStringList{s("Screen "), s("Region "), s("Window "), s("App ")}));
    for (CaptureMenuButton *button : bare.buttons())
        EXPECT_FALSE(button->isEnabled()) << qPrintable(button->text());
}

TEST_F(CaptureMenuViewTest, WhileACaptureRunsTheButtonsWaitAndTheStatusLineFollowsTheCountdown)
{
    CaptureMenuView view(*coordinator, &bindings, recording());
    view.show();
    EXPECT_TRUE(view.progressRow()->isHidden());
    EXPECT_TRUE(view.errorRow()->isHidden());

    settings.setScreenshotCountdownDuration(2);
    struct Seen
    {
        QString status;
        bool buttonsEnabled;
    };
    QList<Seen> seen;
    const auto note = [&] {
        if (!view.progressRow()->isHidden())
            seen.append({view.progressLabel()->text(), view.buttons().first()->isEnabled()});
    };
    QObject::connect(coordinator.get(), &CaptureCoordinator::countdownRemainingChanged, &view, note);
    QObject::connect(coordinator.get(), &CaptureCoordinator::lastCaptureChanged, &view, note);
    drive(coordinator->captureFullScreen());

    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first().status, s("Waiting…"));
    EXPECT_EQ(seen.last().status, s("Capturing…"));
    for (const Seen &moment : seen)
        EXPECT_FALSE(moment.buttonsEnabled);
    EXPECT_TRUE(view.progressRow()->isHidden());
    for (CaptureMenuButton *button : view.buttons())
        EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(presented.size(), 1);
}

TEST_F(CaptureMenuViewTest, AnErrorShowsOnItsOwnLineInFull)
{
    CaptureMenuView view(*coordinator, &bindings, recording());
    view.show();
    const QString message = s("No capture to restore yet. ") + QString(200, u'x');
    coordinator->setErrorMessage(message);
    EXPECT_FALSE(view.errorRow()->isHidden());
    EXPECT_TRUE(view.progressRow()->isHidden());
    EXPECT_EQ(view.errorLabel()->text(), message);
    EXPECT_LE(view.errorLabel()->minimumSizeHint().width(), 1) << "a long message is cut, not widening the view";

    // A write failure shows its reason first; a long path gives way in its middle
    // and the file name stays.
    const QString writeFailure = s("Could not write /tmp/") + QString(120, u'd') +
                                 s("/Screenshot-2026-12-16 11.00.00.orvcap: Operation not permitted");
    coordinator->setErrorMessage(writeFailure);
    const QString shown = static_cast<ElidedLabel *>(view.errorLabel())->displayedText();
    EXPECT_TRUE(shown.startsWith(s("Operation not permitted — Could not write"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(s("11.00.00.orvcap"))) << shown.toStdString();
    EXPECT_EQ(view.errorLabel()->toolTip(), writeFailure);
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();

    coordinator->setErrorMessage(std::nullopt);
    EXPECT_TRUE(view.errorRow()->isHidden());
}

TEST(CaptureMenuErrorLine, OnlyAFailureAboutAPathIsReordered)
{
    const struct {
        const char *message;
        const char *shown;
    } cases[] = {
        {"Could not write /tmp/a.png: Permission denied", "Permission denied — Could not write /tmp/a.png"},
        {"No capture to restore yet.", "No capture to restore yet."},
        {"Capture failed: the display went away", "Capture failed: the display went away"},
        {"Could not write /tmp/a.png: ", "Could not write /tmp/a.png: "},
        {"Could not move /tmp/a: to /tmp/b", "Could not move /tmp/a: to /tmp/b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CaptureMenuView::errorLine(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

} // namespace
