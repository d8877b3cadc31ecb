// The source picker: the texts of its cards as tables, the overlay driven with pointer
// and key events, and the controller's one-at-a-time window and keyboard grab.

#include "OverlayTestSupport.h"
#include "capture/SourcePickerCards.h"
#include "capture/SourcePickerOverlayController.h"
#include "capture/SourcePickerOverlayView.h"
#include "support/FitCheck.h"
#include "support/ToolRun.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

using namespace overlaytest;

namespace {

ScreenDisplay display(quint32 id, QRect frame, bool primary = false)
{
    ScreenDisplay d;
    d.displayID = id;
    d.name = QStringLiteral("OUT-%1").arg(id);
    d.frame = frame;
    d.isPrimary = primary;
    return d;
}

ScreenWindow window(quint32 id, std::optional<QString> title, std::optional<QString> app,
                    QRect frame)
{
    ScreenWindow w;
    w.windowID = id;
    w.title = std::move(title);
    if (app)
        w.owningApplication = ScreenApplication{qint64(id) + 100, *app, *app};
    w.frame = w.outerFrame = frame;
    return w;
}

// What the callbacks of one overlay received.
struct Calls
{
    QList<quint32> displays;
    QList<quint32> windows;
    QList<qint64> apps;
    int cancels = 0;
};

SourcePickerOverlay overlayFor(SourcePickerKind kind, Calls &calls,
                               const QString &verb = QStringLiteral("Capture"))
{
    SourcePickerOverlay o;
    o.prompt = QStringLiteral("Select the window you want to capture");
    o.verb = verb;
    o.kind = kind;
    o.onDisplay = [&calls](const ScreenDisplay &d) { calls.displays.append(d.displayID); };
    o.onWindow = [&calls](const ScreenWindow &w) { calls.windows.append(w.windowID); };
    o.onApplication = [&calls](const ScreenApplication &a) { calls.apps.append(a.processID); };
    o.onCancel = [&calls] { ++calls.cancels; };
    return o;
}

void click(QWidget *widget, QPoint at)
{
    mouse(widget, QEvent::MouseButtonPress, at);
    mouse(widget, QEvent::MouseButtonRelease, at);
}

QRect screenFrame()
{
    return QGuiApplication::primaryScreen()->geometry();
}

} // namespace

TEST(SourcePickerTextTest, CardTextsFollowTheSourcesFields)
{
    EXPECT_EQ(SourcePickerText::resolution(display(1, QRect(0, 0, 1920, 1080))), s("1920 × 1080"));
    struct RatioRow
    {
        QSize size;
        double ratio;
        qreal screenHeight;
    } ratios[] = {{{1920, 1080}, 0.5625, 135},
                  {{3440, 1440}, 1440.0 / 3440, 120},
                  {{0, 900}, 900, 240 * 900.0}};
    for (const RatioRow &row : ratios) {
        SCOPED_TRACE(row.size.width());
        const ScreenDisplay d = display(1, QRect(QPoint(0, 0), row.size));
        EXPECT_DOUBLE_EQ(SourcePickerText::aspectRatio(d), row.ratio);
        MonitorCard card(s("X"), s("Y"), false, SourcePickerText::aspectRatio(d), s("Capture"));
        EXPECT_DOUBLE_EQ(card.screenSize().height(), row.screenHeight);
        EXPECT_EQ(card.screenSize().width(), 240);
    }

    struct WindowRow
    {
        const char *name;
        ScreenWindow window;
        const char *bar;
        const char *headline;
        const char *meta;
    } windows[] = {
        {"titled", window(1, s("Report.pdf"), s("Viewer"), QRect(0, 0, 1280, 800)), "Viewer",
         "Report.pdf", "1280×800"},
        {"empty title", window(2, s(""), s("Terminal"), QRect(5, 5, 640, 480)), "Terminal",
         "Terminal", "640×480"},
        {"no application", window(3, std::nullopt, std::nullopt, QRect(0, 0, 300, 200)), "Window",
         "Untitled", "300×200"},
    };
    for (const WindowRow &row : windows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SourcePickerText::windowBarTitle(row.window), s(row.bar));
        EXPECT_EQ(SourcePickerText::windowHeadline(row.window), s(row.headline));
        EXPECT_EQ(SourcePickerText::windowMeta(row.window), s(row.meta));
    }
    EXPECT_EQ(SourcePickerText::applicationMeta(1), s("1 window"));
    EXPECT_EQ(SourcePickerText::applicationMeta(2), s("2 windows"));
    EXPECT_EQ(SourcePickerText::applicationMeta(0), s("0 windows"));
    EXPECT_EQ(SourcePickerText::hoverLabel(s("Record"), s("app")), s("Record this app"));
    EXPECT_EQ(SourcePickerText::displayName(display(9, QRect(9000, 0, 10, 10)),
                                            QGuiApplication::screens()),
              s("Display"));
}

TEST(SourcePickerViewTest, CardsAreLaidOutInOrderWithTheKindsSpacing)
{
    Calls calls;
    struct Row
    {
        SourcePickerKind kind;
        qreal gap;
        const char *hover;
    } rows[] = {{SourcePickerKind::Display, 30, "Capture this monitor"},
                {SourcePickerKind::Window, 22, "Capture this window"},
                {SourcePickerKind::Application, 22, "Capture this app"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.kind));
        SourcePickerOverlay o = overlayFor(row.kind, calls);
        o.displays = {display(1, QRect(0, 0, 1920, 1080), true),
                      display(2, QRect(1920, 0, 1280, 1024))};
        o.windows = {window(11, s("A"), s("App"), QRect(0, 0, 800, 600)),
                     window(12, s("B"), s("App"), QRect(0, 0, 80, 60))};
        o.apps = {{ScreenApplication{31, s("Files"), s("files")}, 2},
                  {ScreenApplication{32, s("Mail"), s("mail")}, 1}};
        SourcePickerOverlayView view(o, screenFrame(), 1296);
        ASSERT_EQ(view.cards().size(), 2);
        const QRectF first = view.cards().at(0)->cardRect().translated(view.cards().at(0)->pos());
        const QRectF second = view.cards().at(1)->cardRect().translated(view.cards().at(1)->pos());
        EXPECT_NEAR(second.left() - first.right(), row.gap, 1.0);
        EXPECT_EQ(first.top(), second.top()); // aligned at their top edges
        EXPECT_EQ(view.cards().at(0)->hoverText(), s(row.hover));
        // A narrow row is centred in a strip as wide as the limit.
        EXPECT_EQ(view.strip()->width(), 1296);
        EXPECT_NEAR(first.left() + second.right(), 1296, 2.0);
    }
    SourcePickerOverlay monitors = overlayFor(SourcePickerKind::Display, calls);
    monitors.displays = {display(1, QRect(0, 0, 1920, 1080), true),
                         display(2, QRect(1920, 0, 1280, 1024))};
    SourcePickerOverlayView view(monitors, screenFrame(), 1296);
    EXPECT_TRUE(static_cast<MonitorCard *>(view.cards().at(0))->isPrimary());
    EXPECT_FALSE(static_cast<MonitorCard *>(view.cards().at(1))->isPrimary());
    EXPECT_EQ(static_cast<MonitorCard *>(view.cards().at(1))->res(), s("1280 × 1024"));
}

TEST(SourcePickerViewTest, AManyCardRowScrollsInsideTheStripWidth)
{
    Calls calls;
    SourcePickerOverlay o = overlayFor(SourcePickerKind::Window, calls);
    for (quint32 i = 0; i < 12; ++i)
        o.windows.append(
            window(i + 1, QStringLiteral("W%1").arg(i), s("App"), QRect(0, 0, 500, 400)));
    SourcePickerOverlayView view(o, screenFrame(), 900);
    view.show();
    EXPECT_GT(view.strip()->width(), 12 * 248);
    EXPECT_LE(view.stripArea()->width(), 900);
    // The arrow keys walk the cards and bring the highlighted one into view.
    for (int i = 0; i < 11; ++i)
        key(&view, Qt::Key_Right);
    EXPECT_EQ(view.highlighted(), 10);
    EXPECT_GT(view.stripArea()->horizontalScrollBar()->value(), 0);
    view.hide();
}

TEST(SourcePickerViewTest, ClicksAndKeysCallExactlyOneCallback)
{
    struct Row
    {
        const char *name;
        SourcePickerKind kind;
        std::function<void(SourcePickerOverlayView &)> act;
        QList<quint32> displays;
        QList<quint32> windows;
        QList<qint64> apps;
        int cancels;
    } rows[] = {
        {"second monitor clicked",
         SourcePickerKind::Display,
         [](SourcePickerOverlayView &v) {
             click(v.cards().at(1), v.cards().at(1)->rect().center());
         },
         {2},
         {},
         {},
         0},
        {"window clicked",
         SourcePickerKind::Window,
         [](SourcePickerOverlayView &v) {
             click(v.cards().at(0), v.cards().at(0)->rect().center());
         },
         {},
         {11},
         {},
         0},
        {"application picked with the keys",
         SourcePickerKind::Application,
         [](SourcePickerOverlayView &v) {
             key(&v, Qt::Key_Right);
             key(&v, Qt::Key_Right);
             key(&v, Qt::Key_Return);
         },
         {},
         {},
         {32},
         0},
        {"left arrow from nothing takes the last",
         SourcePickerKind::Application,
         [](SourcePickerOverlayView &v) {
             key(&v, Qt::Key_Left);
             key(&v, Qt::Key_Space);
         },
         {},
         {},
         {32},
         0},
        {"backdrop clicked",
         SourcePickerKind::Window,
         [](SourcePickerOverlayView &v) { click(&v, QPoint(3, 3)); },
         {},
         {},
         {},
         1},
        {"gap between cards clicked",
         SourcePickerKind::Window,
         [](SourcePickerOverlayView &v) {
             QWidget *first = v.cards().at(0);
             click(v.strip(),
                   QPoint(first->geometry().right() + 8, first->geometry().center().y()));
         },
         {},
         {},
         {},
         1},
        {"cancel line clicked",
         SourcePickerKind::Display,
         [](SourcePickerOverlayView &v) { click(v.cancelLine(), v.cancelLine()->rect().center()); },
         {},
         {},
         {},
         1},
        {"Esc",
         SourcePickerKind::Application,
         [](SourcePickerOverlayView &v) { key(&v, Qt::Key_Escape); },
         {},
         {},
         {},
         1},
        {"other keys do nothing",
         SourcePickerKind::Window,
         [](SourcePickerOverlayView &v) { key(&v, Qt::Key_A); },
         {},
         {},
         {},
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Calls calls;
        SourcePickerOverlay o = overlayFor(row.kind, calls);
        o.displays = {display(1, QRect(0, 0, 1920, 1080), true),
                      display(2, QRect(1920, 0, 1280, 1024))};
        o.windows = {window(11, s("A"), s("App"), QRect(0, 0, 800, 600)),
                     window(12, s("B"), s("App"), QRect(0, 0, 80, 60))};
        o.apps = {{ScreenApplication{31, s("Files"), s("files")}, 2},
                  {ScreenApplication{32, s("Mail"), s("mail")}, 1}};
        SourcePickerOverlayView view(o, screenFrame(), 1296);
        view.show();
        row.act(view);
        EXPECT_EQ(calls.displays, row.displays);
        EXPECT_EQ(calls.windows, row.windows);
        EXPECT_EQ(calls.apps, row.apps);
        EXPECT_EQ(calls.cancels, row.cancels);
        view.hide();
    }
}

TEST(SourcePickerControllerTest, OnePickerAtATimeAndTheKeyboardComesBack)
{
    SourcePickerOverlayController controller;
    controller.close(); // before anything is shown: nothing happens
    Calls first;
    Calls second;
    controller.present(overlayFor(SourcePickerKind::Window, first));
    QPointer<SourcePickerOverlayView> old = controller.window();
    ASSERT_TRUE(old);
    EXPECT_EQ(old->geometry(), screenFrame());
    if (onX11()) {
        ASSERT_TRUE(waitForKeyboard(true)) << "the picker did not take the keyboard";
    }

    SourcePickerOverlay next = overlayFor(SourcePickerKind::Application, second);
    next.onCancel = [&] {
        ++second.cancels;
        controller.close();
    };
    controller.present(next);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !old || !old->isVisible(); }, 5000));
    ASSERT_TRUE(controller.window());
    EXPECT_EQ(QWidget::keyboardGrabber(), controller.window());
    EXPECT_EQ(controller.window()->overlay().kind, SourcePickerKind::Application);

    if (onX11()) {
        ASSERT_TRUE(waitForKeyboard(true));
        // Esc typed while the picker never became the active window still reaches it.
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return second.cancels == 1; }, 3000));
    } else {
        key(controller.window(), Qt::Key_Escape);
    }
    EXPECT_EQ(second.cancels, 1);
    EXPECT_EQ(first.cancels, 0);
    EXPECT_FALSE(controller.isShowing());
    controller.close();
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    if (onX11()) {
        EXPECT_TRUE(waitForKeyboard(false)) << "the keyboard grab outlived the picker";
    }
}

TEST(SourcePickerControllerTest, TheStripIsNineTenthsOfThePrimaryScreen)
{
    EXPECT_DOUBLE_EQ(SourcePickerOverlayController::stripWidth(), 0.9 * screenFrame().width());
}

namespace {

// What a widget shows over a screen of one colour, drawn as the overlay draws it.
QImage renderedOver(QWidget *widget, QColor under)
{
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(under);
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Pixels of `inside` that differ between two renderings.
int differing(const QImage &a, const QImage &b, const QRect &inside)
{
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// Cards at rest are dimmed, and the cancel line is pale; without a compositor they lie
// over a still image of the windows beneath. Over a white screen and a black one they
// must look the same, so no text beneath ever shows through theirs.
TEST(SourcePickerViewTest, CardsAndTheCancelLineHideWhatLiesBeneath)
{
    Calls calls;
    for (const SourcePickerKind kind :
         {SourcePickerKind::Display, SourcePickerKind::Window, SourcePickerKind::Application}) {
        SCOPED_TRACE(int(kind));
        SourcePickerOverlay o = overlayFor(kind, calls);
        o.displays = {display(1, QRect(0, 0, 1920, 1080), true)};
        o.windows = {
            window(11, s("Typed \"echo walk\" in walkterm"), s("Terminal"), QRect(0, 0, 800, 600))};
        o.apps = {{ScreenApplication{31, s("Files"), s("files")}, 2}};
        SourcePickerOverlayView view(o, screenFrame(), 1296);
        ASSERT_EQ(view.cards().size(), 1);
        PickerCard *card = view.cards().first();
        ASSERT_FALSE(card->isHovered());
        view.show();
        EXPECT_EQ(fitReport(&view, true), "");
        // Inside the rounded corners, which show the backdrop by design.
        const QRect face = card->shadowRect().toAlignedRect().adjusted(12, 12, -12, -12);
        EXPECT_EQ(differing(renderedOver(card, Qt::white), renderedOver(card, Qt::black), face), 0);
    }
    SourcePickerOverlayView view(overlayFor(SourcePickerKind::Window, calls), screenFrame(), 1296);
    QWidget *cancel = view.cancelLine();
    // Past the round ends, whose radius is half the height (a half pixel when odd).
    const int end = (cancel->height() + 1) / 2;
    const QRect band = cancel->rect().adjusted(end, 0, -end, 0);
    EXPECT_EQ(differing(renderedOver(cancel, Qt::white), renderedOver(cancel, Qt::black), band), 0);
}

} // namespace
