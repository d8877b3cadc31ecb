#include "ui/ToastPanel.h"

#include "support/FakeClock.h"
#include "support/ToolRun.h"

#include <chrono>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

using namespace std::chrono_literals;

namespace {

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString activeX11Window()
{
    return QString::fromLatin1(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).output.trimmed());
}

} // namespace

TEST(ToastPanelTest, SitsCentredAboveTheBottomOfTheScreen)
{
    FakeClock clock;
    ToastPanel toast(&clock);
    toast.show(QStringLiteral("Recording started"), 4);
    QWidget *panel = toast.window();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const QRect frame = panel->geometry();
    EXPECT_LE(std::abs(frame.center().x() - available().center().x()), 1);
    EXPECT_EQ(frame.y() + frame.height(), available().y() + available().height() - 84);
    // As large as the text plus 16 points each side and 10 above and below.
    const QSize text = panel->findChild<QLabel *>()->sizeHint();
    EXPECT_EQ(frame.size(), text + QSize(32, 20));
}

TEST(ToastPanelTest, ClosesAfterItsDurationAndANewToastReplacesTheOld)
{
    FakeClock clock;
    ToastPanel toast(&clock);
    toast.show(QStringLiteral("first"), 4);
    QPointer<QWidget> first = toast.window();
    clock.advance(2s);
    toast.show(QStringLiteral("second"), 6);
    QPointer<QWidget> second = toast.window();
    // The first is gone at once.
    EXPECT_TRUE(!first || !first->isVisible());
    ASSERT_TRUE(second);
    // The first toast's deadline passes without closing the second.
    clock.advance(3s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(second && second->isVisible());
    clock.advance(3s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(!second || !second->isVisible());
    EXPECT_EQ(toast.window(), nullptr);

    toast.show(QStringLiteral("third"), 6);
    toast.close();
    toast.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock.sleeperCount() == 0; }));
    EXPECT_EQ(toast.window(), nullptr);
}

TEST(ToastPanelTest, TwoPanelsAreIndependent)
{
    FakeClock clock;
    ToastPanel a(&clock);
    ToastPanel b(&clock);
    a.show(QStringLiteral("a"), 1);
    b.show(QStringLiteral("b"), 5);
    clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(a.window(), nullptr);
    ASSERT_NE(b.window(), nullptr);
    EXPECT_TRUE(b.window()->isVisible());
}

TEST(ToastPanelTest, LongMessagesWrapInsteadOfLeavingTheScreen)
{
    FakeClock clock;
    ToastPanel toast(&clock);
    toast.show(QStringLiteral("Short"), 4);
    const int oneLine = toast.window()->height();
    toast.show(QString(400, u'w') + QStringLiteral(" and ") + QString(300, u'x'), 4);
    const QRect frame = toast.window()->geometry();
    EXPECT_LE(frame.width(), available().width());
    EXPECT_GE(frame.left(), available().left());
    EXPECT_LE(frame.right(), available().right());
    EXPECT_GT(frame.height(), oneLine);
    // Line breaks in the message are kept, each line centred.
    toast.show(QStringLiteral("one\ntwo"), 4);
    EXPECT_GT(toast.window()->height(), oneLine);
}

// Under the session's window manager the toast neither becomes the active window nor
// takes the keyboard focus of the window the user types in.
TEST(ToastPanelTest, DoesNotTakeFocusFromTheActiveWindow)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *input = new QLineEdit(&window);
    layout->addWidget(input);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    input->setFocus();

    ToastPanel toast;
    toast.show(QStringLiteral("Connected to the browser extension"), 6);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(toast.window()));
    QTest::qWait(300);
    const QString toastId = QString::number(toast.window()->winId());
    // Other test processes may activate their own windows meanwhile; the toast never is.
    EXPECT_NE(activeX11Window(), toastId);
    EXPECT_NE(QApplication::activeWindow(), toast.window());
    EXPECT_EQ(window.focusWidget(), input);
    // The window manager does not manage it, so it never gives it the focus, and it
    // shows on every workspace.
    const ToolRun info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), toastId});
    EXPECT_TRUE(info.output.contains("Override Redirect State: yes")) << info.output.toStdString();
    EXPECT_TRUE(info.output.contains("Map State: IsViewable")) << info.output.toStdString();
    // Typing still goes to the input.
    QTest::keyClicks(input, QStringLiteral("ok"));
    EXPECT_EQ(input->text(), QStringLiteral("ok"));
    toast.close();
}
