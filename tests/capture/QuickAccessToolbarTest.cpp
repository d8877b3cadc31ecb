// The quick-access toolbar: where it opens and how it keeps its place, the record
// buttons following the recording state, the two toggles, and what the tools start.

#include "capture/QuickAccessToolbar.h"

#include "CaptureSurfaceFixture.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

class QuickAccessToolbarTest : public surfaces::CaptureSurfaceFixture
{
protected:
    QuickToolbarActions actions()
    {
        return {[this] { started.append(s("region")); }, [this] { started.append(s("window")); },
                [this] { started.append(s("sample")); }};
    }

    QuickToolbarRecording recordingAt(const QuickToolbarRecordingState *state)
    {
        return {[state] { return *state; }, [this] { started.append(s("record screen")); },
                [this] { started.append(s("record region")); }, [this] { started.append(s("stop")); }};
    }

    QStringList started;
};

TEST_F(QuickAccessToolbarTest, ItOpensWhereItWasLeftWhenThatIsOnTheScreenElseBesideTheRightEdge)
{
    const QRect frame(0, 0, 1920, 1080);
    const QRect work(0, 32, 1920, 1048);
    const QPoint beside(1920 - 56, 32 + 524 - 140);
    const struct
    {
        const char *name;
        std::optional<const char *> stored;
        QPoint expected;
    } rows[] = {
        {"nothing stored", std::nullopt, beside},
        {"stored on the screen", "{1340, 420}", QPoint(1340, 420)},
        {"stored on a display no longer attached", "{2500, 300}", beside},
        {"not a point reads as the origin", "somewhere", QPoint(0, 0)},
        {"fractions are rounded", "{10.6, 20.2}", QPoint(11, 20)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stored)
            defaults.set(QuickAccessToolbarWindow::originDefaultsKey, s(*row.stored));
        else
            defaults.remove(QuickAccessToolbarWindow::originDefaultsKey);
        EXPECT_EQ(QuickAccessToolbarWindow::savedOrigin(defaults, frame, work), row.expected);
    }
    EXPECT_EQ(QuickAccessToolbarWindow::pointFromString(s("{-40, 7}")), QPoint(-40, 7));
    EXPECT_EQ(QuickAccessToolbarWindow::pointFromString(s("{3}")), QPoint(3, 0));
}

TEST_F(QuickAccessToolbarTest, MovingItStoresThePlaceAndANewToolbarComesBackThere)
{
    {
        QuickAccessToolbarWindow toolbar(*coordinator, defaults, actions());
        toolbar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
        EXPECT_EQ(toolbar.size(), QSize(44, 280));
        EXPECT_FALSE(defaults.contains(QuickAccessToolbarWindow::originDefaultsKey)) << "opening stores nothing";

        // Dragged by its background, between the tools.
        const QPoint grip(2, 140);
        const QPoint start = toolbar.pos();
        QTest::mousePress(&toolbar, Qt::LeftButton, {}, grip);
        QMouseEvent move(QEvent::MouseMove, QPointF(grip - QPoint(30, 20)), toolbar.mapToGlobal(QPointF(grip - QPoint(30, 20))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&toolbar, &move);
        QTest::mouseRelease(&toolbar, Qt::LeftButton, {}, grip - QPoint(30, 20));
        EXPECT_EQ(toolbar.pos(), start - QPoint(30, 20));
        EXPECT_EQ(defaults.string(QuickAccessToolbarWindow::originDefaultsKey),
                  QuickAccessToolbarWindow::pointString(start - QPoint(30, 20)));

        toolbar.setFrameOrigin(QPoint(100, 120));
        EXPECT_EQ(defaults.string(QuickAccessToolbarWindow::originDefaultsKey), s("{100, 120}"));

        // The close button hides it and keeps it.
        QTest::mouseClick(toolbar.tool(s("Close")), Qt::LeftButton);
        EXPECT_FALSE(toolbar.isVisible());
    }
    QuickAccessToolbarWindow again(*coordinator, defaults, actions());
    EXPECT_EQ(again.pos(), QPoint(100, 120));
}

TEST_F(QuickAccessToolbarTest, TheStopButtonReplacesTheRecordButtonsWhileARecordingRunsOrIsPaused)
{
    QuickToolbarRecordingState state = QuickToolbarRecordingState::idle;
    QuickAccessToolbarWindow toolbar(*coordinator, defaults, actions(), recordingAt(&state));
    const struct
    {
        QuickToolbarRecordingState state;
        bool stopShown;
    } rows[] = {
        {QuickToolbarRecordingState::idle, false},     {QuickToolbarRecordingState::countdown, false},
        {QuickToolbarRecordingState::recording, true}, {QuickToolbarRecordingState::paused, true},
        {QuickToolbarRecordingState::stopping, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(int(row.state));
        state = row.state;
        toolbar.recordingStateChanged();
        EXPECT_EQ(toolbar.tool(s("Stop Recording")) != nullptr, row.stopShown);
        EXPECT_EQ(toolbar.tool(s("Record Screen")) != nullptr, !row.stopShown);
        EXPECT_EQ(toolbar.tool(s("Record Region")) != nullptr, !row.stopShown);
    }
    QTest::mouseClick(toolbar.tool(s("Stop Recording")) ? toolbar.tool(s("Stop Recording"))
                                                         : toolbar.tool(s("Record Region")),
                      Qt::LeftButton);
    EXPECT_EQ(started, QStringList{s("record region")});

    // Until screen recording is given, its buttons cannot be pressed.
    QuickAccessToolbarWindow bare(*coordinator, defaults, {});
    EXPECT_FALSE(bare.tool(s("Record Screen"))->isEnabled());
    EXPECT_FALSE(bare.tool(s("Sample Color"))->isEnabled());
}

// Counts what the coordinator does with the windows it is given.
struct CountingOverlay : TrackingOverlay
{
    explicit CountingOverlay(QStringList &log) : log(log) {}
    void start() override { log.append(QStringLiteral("start")); }
    void stop() override { log.append(QStringLiteral("stop")); }
    QStringList &log;
};

TEST_F(QuickAccessToolbarTest, TheTogglesSwitchTheCoordinatorAndShowIt)
{
    {
        // Without the windows to show, the toggles cannot be pressed.
        QuickAccessToolbarWindow bare(*coordinator, defaults, actions());
        EXPECT_FALSE(bare.tool(s("Enable Mouse Highlight"))->isEnabled());
        EXPECT_FALSE(bare.tool(s("Show Keystroke Display"))->isEnabled());
    }
    QStringList highlights, keystrokes;
    CaptureSurfaces surfaces;
    surfaces.makeMouseHighlight = [&] { return std::make_unique<CountingOverlay>(highlights); };
    surfaces.makeKeystrokeDisplay = [&] { return std::make_unique<CountingOverlay>(keystrokes); };
    coordinator->setSurfaces(surfaces);
    QuickAccessToolbarWindow toolbar(*coordinator, defaults, actions());
    QuickToolbarButton *highlight = toolbar.tool(s("Enable Mouse Highlight"));
    ASSERT_NE(highlight, nullptr);
    const char16_t idleGlyph = highlight->glyph();
    QTest::mouseClick(highlight, Qt::LeftButton);
    EXPECT_TRUE(coordinator->mouseHighlightEnabled());
    EXPECT_TRUE(highlight->isActive());
    EXPECT_NE(highlight->glyph(), idleGlyph);
    EXPECT_EQ(highlight->toolTip(), s("Disable Mouse Highlight"));

    QuickToolbarButton *keys = toolbar.tool(s("Show Keystroke Display"));
    ASSERT_NE(keys, nullptr);
    QTest::mouseClick(keys, Qt::LeftButton);
    EXPECT_TRUE(coordinator->keystrokeDisplayEnabled());
    EXPECT_EQ(keys->toolTip(), s("Hide Keystroke Display"));
    QTest::mouseClick(keys, Qt::LeftButton);
    EXPECT_FALSE(keys->isActive());
    EXPECT_EQ(keys->toolTip(), s("Show Keystroke Display"));
    QTest::mouseClick(highlight, Qt::LeftButton);
    EXPECT_FALSE(coordinator->mouseHighlightEnabled());
    EXPECT_EQ(highlights, (QStringList{s("start"), s("stop")}));
    EXPECT_EQ(keystrokes, (QStringList{s("start"), s("stop")}));
}

TEST_F(QuickAccessToolbarTest, ToolsStartTheirCaptures)
{
    QuickAccessToolbarWindow toolbar(*coordinator, defaults, actions());
    for (const char *tool : {"Capture Region", "Capture Window", "Sample Color"})
        QTest::mouseClick(toolbar.tool(s(tool)), Qt::LeftButton);
    EXPECT_EQ(started, (QStringList{s("region"), s("window"), s("sample")}));

    QTest::mouseClick(toolbar.tool(s("Capture Screen")), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return presented.size() == 1; }));
    EXPECT_EQ(presented.last().image.size(), QSize(640, 400));

    // Nothing remembered yet: the previous area is the whole screen, then the region.
    QTest::mouseClick(toolbar.tool(s("Capture Previous Area")), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return presented.size() == 2 && !coordinator->isCapturing(); }));
    drive(coordinator->captureRegion(QRectF(10, 10, 100, 50), screen->content.displays.first()));
    QTest::mouseClick(toolbar.tool(s("Capture Previous Area")), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return presented.size() == 4; }));
    EXPECT_EQ(presented.last().image.size(), QSize(100, 50));
    EXPECT_EQ(presented.last().source.description(), s("Previous Region 100×50"));
}

} // namespace
