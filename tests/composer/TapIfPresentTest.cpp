#include "composer/TapIfPresent.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QWidget>

namespace {

// A shown window with one clickable-to-be panel, at the size of a composer text row.
struct Shown
{
    Shown()
    {
        window.resize(300, 80);
        panel = new QWidget(&window);
        panel->setGeometry(10, 10, 280, 40);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    QWidget *panel;
};

} // namespace

TEST(TapIfPresent, WithAnActionAClickCallsItAndTheTextLooksClickable)
{
    Shown shown;
    int calls = 0;
    TapIfPresent::apply(shown.panel, [&calls] { ++calls; });

    EXPECT_TRUE(TapIfPresent::isApplied(shown.panel));
    EXPECT_EQ(shown.panel->toolTip(), QStringLiteral("Click to edit (rich text)"));
    EXPECT_TRUE(shown.panel->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(shown.panel->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseClick(shown.panel, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 1; }));

    // Neither another button nor a press dragged off the panel is a click.
    QTest::mouseClick(shown.panel, Qt::RightButton, {}, QPoint(5, 5));
    QTest::mousePress(shown.panel, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&shown.window, Qt::LeftButton, {}, QPoint(295, 75));
    EXPECT_FALSE(QTest::qWaitFor([&] { return calls != 1; }, 200));

    QTest::mouseClick(shown.panel, Qt::LeftButton, {}, QPoint(270, 35));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls == 2; }));
}

TEST(TapIfPresent, WithoutAnActionTheWidgetIsLeftAsItWas)
{
    Shown shown;
    shown.panel->setCursor(Qt::IBeamCursor);
    TapIfPresent::apply(shown.panel, nullptr);

    EXPECT_FALSE(TapIfPresent::isApplied(shown.panel));
    EXPECT_TRUE(shown.panel->toolTip().isEmpty());
    EXPECT_EQ(shown.panel->cursor().shape(), Qt::IBeamCursor);

    // Taking an action away takes its tooltip, cursor and clicks with it.
    int calls = 0;
    Shown other;
    TapIfPresent::apply(other.panel, [&calls] { ++calls; });
    TapIfPresent::apply(other.panel, {});
    EXPECT_FALSE(TapIfPresent::isApplied(other.panel));
    EXPECT_TRUE(other.panel->toolTip().isEmpty());
    EXPECT_FALSE(other.panel->testAttribute(Qt::WA_SetCursor));
    QTest::mouseClick(other.panel, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(QTest::qWaitFor([&] { return calls > 0; }, 200));
}

TEST(TapIfPresent, ReplacingTheActionCallsOnlyTheNewOne)
{
    Shown shown;
    int first = 0;
    int second = 0;
    TapIfPresent::apply(shown.panel, [&first] { ++first; });
    TapIfPresent::apply(shown.panel, [&second] { ++second; });
    QTest::mouseClick(shown.panel, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second == 1; }));
    EXPECT_EQ(first, 0);
}

// Opening an editor in the text's place may delete the clicked widget.
TEST(TapIfPresent, TheActionMayDeleteTheClickedWidget)
{
    Shown shown;
    QPointer<QWidget> panel = shown.panel;
    TapIfPresent::apply(panel, [&panel] { delete panel.data(); });
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.isNull(); }));
}
