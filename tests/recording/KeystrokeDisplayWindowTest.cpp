#include "recording/KeystrokeDisplayWindow.h"

#include "platform/AccessibilityFocusWatcher.h"
#include "support/FakeClock.h"
#include "support/FakeInputEventSource.h"
#include "support/Utf8.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

// The keystroke panel fed by hand: key codes of the test display's keyboard, the
// modifiers read from them, the last presses kept and faded on a clock the test moves.

using namespace std::chrono_literals;

namespace {

// Keycodes of the test display.
constexpr quint32 keyQ = 24, keyA = 38, key4 = 13, keyF1 = 67;
constexpr quint32 controlL = 37, controlR = 105, shiftL = 50, altL = 64, superL = 133,
                  capsLock = 66;

// When the fade's tick `n` is due, counted from the fade's start.
std::chrono::milliseconds tick(int n)
{
    return std::chrono::milliseconds((n * 1000 + 15) / 30);
}

struct Key
{
    quint32 keycode;
    bool down;
    bool isModifier = false;
};

class KeystrokeDisplayWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "needs the test session's display";
    }

    // A watcher never started knows no focus: every key shows.
    std::unique_ptr<KeystrokeDisplayWindow> makeWindow()
    {
        return std::make_unique<KeystrokeDisplayWindow>(
            input, clock, std::make_shared<AccessibilityFocusWatcher>());
    }

    void send(const std::vector<Key> &keys)
    {
        for (const Key &key : keys)
            input.send(
                InputEvent{key.down ? InputEvent::Kind::KeyPress : InputEvent::Kind::KeyRelease,
                           key.keycode, key.isModifier, 0});
    }

    void tap(quint32 keycode) { send({{keycode, true}, {keycode, false}}); }

    static QStringList texts(const KeystrokeDisplayWindow &window)
    {
        QStringList texts;
        for (const KeystrokeDisplayWindow::Entry &entry : window.entries())
            texts.append(entry.text);
        return texts;
    }

    static QList<double> opacities(const KeystrokeDisplayWindow &window)
    {
        QList<double> opacities;
        for (const KeystrokeDisplayWindow::Entry &entry : window.entries())
            opacities.append(entry.opacity);
        return opacities;
    }

    FakeInputEventSource input;
    FakeClock clock;
};

} // namespace

TEST_F(KeystrokeDisplayWindowTest, ModifiersComeFromTheKeysHeldWhenAKeyGoesDown)
{
    struct Row
    {
        const char *name;
        std::vector<Key> keys;
        QStringList expected;
    };
    const Row rows[] = {
        {"shift held",
         {{shiftL, true, true}, {key4, true}, {key4, false}, {shiftL, false, true}},
         {s("Shift+4")}},
        {"ctrl and shift held",
         {{controlL, true, true}, {shiftL, true, true}, {key4, true}},
         {s("Ctrl+Shift+4")}},
        {"ctrl and alt held",
         {{controlL, true, true}, {altL, true, true}, {keyA, true}},
         {s("Ctrl+Alt+A")}},
        {"right-hand ctrl", {{controlR, true, true}, {keyA, true}}, {s("Ctrl+A")}},
        {"super held", {{superL, true, true}, {keyA, true}}, {s("Super+A")}},
        {"ctrl let go before the key",
         {{controlL, true, true}, {controlL, false, true}, {keyA, true}},
         {s("A")}},
        {"modifiers alone",
         {{shiftL, true, true}, {shiftL, false, true}, {controlL, true, true}},
         {}},
        {"caps lock alone, then a letter",
         {{capsLock, true, true}, {capsLock, false, true}, {keyA, true}},
         {s("A")}},
        {"a function key", {{keyF1, true}}, {s("(122)")}},
        {"a keycode with no place on the keyboard", {{8, true}}, {}},
        {"releases add nothing", {{keyA, false}, {keyQ, false}}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<KeystrokeDisplayWindow> window = makeWindow();
        window->start();
        send(row.keys);
        EXPECT_EQ(texts(*window), row.expected);
    }
}

TEST_F(KeystrokeDisplayWindowTest, TenPressesKeepTheLastEightOldestFirst)
{
    const std::unique_ptr<KeystrokeDisplayWindow> window = makeWindow();
    window->start();
    // Q W E R T Y U I O P
    for (quint32 keycode = 24; keycode <= 33; ++keycode)
        tap(keycode);
    EXPECT_EQ(texts(*window),
              QStringList({s("E"), s("R"), s("T"), s("Y"), s("U"), s("I"), s("O"), s("P")}));
    EXPECT_EQ(window->captionText(), s("E  R  T  Y  U  I  O  P"));
    EXPECT_EQ(opacities(*window), QList<double>(8, 1.0));
}

TEST_F(KeystrokeDisplayWindowTest, CaptionStaysTwoSecondsAfterTheLastPressThenFadesIn20Ticks)
{
    const std::unique_ptr<KeystrokeDisplayWindow> window = makeWindow();
    window->start();
    tap(keyQ);
    clock.advance(1500ms);
    tap(keyA);

    clock.advance(1999ms);
    EXPECT_EQ(opacities(*window), QList<double>({1.0, 1.0}))
        << "the second press restarts the wait";
    clock.advance(1ms);
    EXPECT_EQ(opacities(*window), QList<double>({1.0, 1.0})) << "the fade's first tick is ahead";

    clock.advance(tick(19));
    ASSERT_EQ(window->entries().size(), 2);
    EXPECT_NEAR(window->captionOpacity(), 0.05, 1e-9);
    clock.advance(tick(20) - tick(19));
    EXPECT_TRUE(window->entries().isEmpty());
    EXPECT_EQ(window->captionText(), QString());
    EXPECT_EQ(clock.sleeperCount(), 0) << "the fade stops once nothing is left";
}

TEST_F(KeystrokeDisplayWindowTest, PressDuringTheFadeJoinsItAtFullOpacity)
{
    const std::unique_ptr<KeystrokeDisplayWindow> window = makeWindow();
    window->start();
    tap(keyQ);
    clock.advance(2000ms + tick(10));
    EXPECT_EQ(opacities(*window), QList<double>({0.5}));

    tap(keyA);
    EXPECT_EQ(opacities(*window), QList<double>({0.5, 1.0}));
    EXPECT_EQ(window->captionOpacity(), 1.0);

    clock.advance(tick(20) - tick(10));
    EXPECT_EQ(texts(*window), QStringList({s("A")}));
    EXPECT_EQ(opacities(*window), QList<double>({0.5}));
    // Long before its own two seconds are up.
    clock.advance(tick(30) - tick(20));
    EXPECT_TRUE(window->entries().isEmpty());

    // Its own wait ends later and finds nothing to fade.
    clock.advance(2000ms);
    EXPECT_TRUE(window->entries().isEmpty());
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST_F(KeystrokeDisplayWindowTest, StartingTwiceListensOnceAndStoppingKeepsTheEntries)
{
    const std::unique_ptr<KeystrokeDisplayWindow> window = makeWindow();
    EXPECT_FALSE(window->isVisible());
    window->start();
    window->start();
    EXPECT_EQ(input.subscriberCount(), 1);
    EXPECT_EQ(input.starts, 1);
    EXPECT_TRUE(window->isVisible());
    tap(keyQ);
    ASSERT_EQ(window->entries().size(), 1);

    window->stop();
    EXPECT_EQ(input.subscriberCount(), 0);
    EXPECT_TRUE(input.running) << "the process's source goes on for its other listeners";
    EXPECT_FALSE(window->isVisible());
    tap(keyA);
    EXPECT_EQ(texts(*window), QStringList({s("Q")}));

    window->start();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(texts(*window), QStringList({s("Q")}));
    EXPECT_EQ(input.subscriberCount(), 1);
}

TEST_F(KeystrokeDisplayWindowTest, PanelSitsAboveTheBottomCentreOfTheMainScreen)
{
    const std::unique_ptr<KeystrokeDisplayWindow> window = makeWindow();
    window->start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->geometry(), QRect(available.x() + available.width() / 2 - 200,
                                        available.y() + available.height() - 24 - 52, 400, 52));
}

// The capsule holds the text with 16 px at its sides and 6 above and below, centred,
// and fades with it. With a compositing manager it is black at 0.75 of the text's
// opacity; without one it is all that shows, solid black, and the text fades into it.
TEST_F(KeystrokeDisplayWindowTest, CaptionIsACapsuleAroundTheTextThatFadesWithIt)
{
    const std::unique_ptr<KeystrokeDisplayWindow> window = makeWindow();
    window->start();
    EXPECT_TRUE(window->captionRect().isEmpty());
    tap(keyQ);
    tap(keyA);

    const QRectF caption = window->captionRect();
    EXPECT_NEAR(caption.center().x(), 200, 0.5);
    EXPECT_NEAR(caption.center().y(), 26, 0.5);
    const bool translucent = window->isTranslucent();

    struct Drawn
    {
        // The text's brightest pixel, its alpha, and the bounds of its pixels.
        int brightest = 0;
        int textAlpha = 0;
        QRect text;
        // A pixel of the capsule beside the text.
        QColor plate;
    };
    const auto drawn = [&] {
        const QImage image = window->grab().toImage();
        Drawn drawn;
        const QRect area = caption.toAlignedRect() & image.rect();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                // What the mask leaves out never shows.
                if (!translucent && !window->drawnRegion().contains(QPoint(x, y)))
                    continue;
                const QRgb pixel = image.pixel(x, y);
                if (qGray(pixel) > drawn.brightest) {
                    drawn.brightest = qGray(pixel);
                    drawn.textAlpha = qAlpha(pixel);
                }
                if (qGray(pixel) > 100)
                    drawn.text |= QRect(x, y, 1, 1);
            }
        }
        drawn.plate = image.pixelColor(QPointF(caption.left() + 8, caption.center().y()).toPoint());
        return drawn;
    };

    if (!translucent) {
        // The mask is the capsule, give or take the pixel its outline is rounded to.
        const QRect shown = window->drawnRegion().boundingRect();
        EXPECT_TRUE(caption.toAlignedRect().adjusted(-1, -1, 1, 1).contains(shown));
        EXPECT_TRUE(shown.contains(caption.toAlignedRect().adjusted(1, 1, -1, -1)));
    }
    const Drawn full = drawn();
    EXPECT_GE(full.brightest, 240);
    EXPECT_EQ(full.textAlpha, 255);
    EXPECT_EQ(full.plate.rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(full.plate.alpha(), translucent ? 191 : 255, 2);
    // Glyphs keep a pixel or two of their own side bearings.
    EXPECT_GE(full.text.left(), caption.left() + 16);
    EXPECT_LE(full.text.left(), caption.left() + 16 + 4);
    EXPECT_LE(full.text.right(), caption.right() - 16);
    EXPECT_GE(full.text.top(), caption.top() + 6);
    EXPECT_LE(full.text.bottom(), caption.bottom() - 6);

    clock.advance(2000ms + tick(10));
    const Drawn half = drawn();
    if (translucent) {
        // Text at 0.5 over the plate at 0.375: 0.5 + 0.375 * 0.5 = 0.6875.
        EXPECT_NEAR(half.textAlpha, 175, 3);
        EXPECT_NEAR(half.plate.alpha(), 96, 3);
    } else {
        EXPECT_NEAR(half.brightest, 128, 12);
        EXPECT_EQ(half.plate.alpha(), 255);
    }

    clock.advance(tick(20) - tick(10));
    if (translucent)
        EXPECT_EQ(drawn().plate.alpha(), 0);
    else
        EXPECT_TRUE(window->drawnRegion().isEmpty());
}
