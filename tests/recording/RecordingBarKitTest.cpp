// The recording bars' kit on the test display: the device chevron's menu (its rows, where it
// opens, what a choice reports), the status dot's pulse, the buttons' plates under the
// pointer, and a picture of a whole bar built from the pieces.

#include "recording/RecordingBarKit.h"

#include "platform/DesktopCompositing.h"
#include "support/ServedTools.h"
#include "support/TestArtifacts.h"
#include "support/Utf8.h"
#include "ui/FontRegistrar.h"
#include "ui/OrveloType.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace {

void clickBarAt(QPoint global)
{
    movePointer(global);
    ASSERT_TRUE(xdotool({s("click"), s("1")}));
}

QPoint centreOf(const QWidget *widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

QColor white(qreal opacity)
{
    QColor colour(Qt::white);
    colour.setAlphaF(float(opacity));
    return colour;
}

// A floating window around a bar's plate, as the bars host it: above the others, never
// focused, clear around the plate (cut to it where nothing composites).
class BarWindow : public QWidget
{
public:
    BarWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowDoesNotAcceptFocus)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_AlwaysShowToolTips);
        m_translucent = isCompositingManagerRunning();
        setAttribute(Qt::WA_TranslucentBackground, m_translucent);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        chrome = new RecordingBarChrome(this);
        chrome->row()->setSpacing(6);
        layout->addWidget(chrome);
    }

    bool showAt(QPoint topLeft)
    {
        adjustSize();
        move(topLeft);
        show();
        if (!m_translucent)
            setMask(
                QRegion(chrome->platePath().translated(chrome->pos()).toFillPolygon().toPolygon()));
        if (!QTest::qWaitForWindowExposed(this))
            return false;
        // The window manager may first report a place of its own; asking again brings
        // Qt's idea of the place in step with the screen.
        if (pos() != topLeft) {
            move(topLeft);
            if (!QTest::qWaitFor([&] { return pos() == topLeft; }, 2000))
                return false;
        }
        QTest::qWait(150);
        return true;
    }

    RecordingBarChrome *chrome;

private:
    bool m_translucent = false;
};

class RecordingBarKitTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { FontRegistrar::registerAll(); }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != u"xcb")
            GTEST_SKIP() << "needs the test session's display";
    }

    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Away from the bar, so no hover carries over.
        movePointer(QPoint(5, 5));
    }
};

} // namespace

TEST(DeviceMenuItemsTest, DefaultFirstThenDevicesWithTheActiveOneChecked)
{
    const QString label = s("System default");
    const MediaDevice usb{s("usb-1"), s("USB Camera")};
    const MediaDevice twinA{s("pulse.a"), s("Headset")};
    const MediaDevice twinB{s("pulse.b"), s("Headset")};
    struct Row
    {
        const char *name;
        QList<MediaDevice> devices;
        QString activeID;
        QList<DeviceMenuItem> expected;
    };
    const Row rows[] = {
        {"no devices, the default in use", {}, QString(), {{QString(), label, true}}},
        {"no devices, a device in use that is gone", {}, s("usb-1"), {{QString(), label, false}}},
        {"the default in use among devices",
         {usb},
         QString(),
         {{QString(), label, true}, {s("usb-1"), s("USB Camera"), false}}},
        {"a device in use",
         {usb},
         s("usb-1"),
         {{QString(), label, false}, {s("usb-1"), s("USB Camera"), true}}},
        {"an unplugged device in use checks nothing",
         {usb},
         s("usb-2"),
         {{QString(), label, false}, {s("usb-1"), s("USB Camera"), false}}},
        // Matched by id: a name shared by two devices neither merges them nor checks both.
        {"two devices with one name stay two rows",
         {twinA, twinB},
         s("pulse.b"),
         {{QString(), label, false},
          {s("pulse.a"), s("Headset"), false},
          {s("pulse.b"), s("Headset"), true}}},
        {"an active id equal to a name matches nothing",
         {usb},
         s("USB Camera"),
         {{QString(), label, false}, {s("usb-1"), s("USB Camera"), false}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(deviceMenuItems(row.devices, label, row.activeID), row.expected);
    }
}

TEST_F(RecordingBarKitTest, ChevronMenuShowsTheDevicesOfTheClickAndReportsTheChosenId)
{
    QList<MediaDevice> devices;
    QString active;
    QStringList chosen;
    BarWindow bar;
    auto *chevron = new RecordingBarDeviceChevron(
        s("Choose Microphone"), [&] { return devices; }, s("System default"),
        [&] { return active; }, [&](const QString &id) { chosen.append(id); });
    bar.chrome->row()->addWidget(chevron);
    ASSERT_TRUE(bar.showAt(QPoint(300, 300)));
    EXPECT_EQ(chevron->help(), s("Choose Microphone"));

    struct Row
    {
        const char *name;
        QList<MediaDevice> devices;
        QString activeID;
        QStringList titles;
        QList<bool> checked;
        int pick; // the row to click, or -1 to close the menu with Escape
        QStringList reported;
    };
    const Row rows[] = {
        {"the default row reports the empty id",
         {{s("cam-1"), s("Front")}},
         s("cam-1"),
         {s("System default"), s("Front")},
         {false, true},
         0,
         {QString()}},
        {"a device reports its id, never its name",
         {{s("mic-a"), s("Headset")}, {s("mic-b"), s("Headset")}},
         QString(),
         {s("System default"), s("Headset"), s("Headset")},
         {true, false, false},
         2,
         {s("mic-b")}},
        {"closing without a choice reports nothing",
         {{s("mic-a"), s("Line & Mic")}},
         s("gone"),
         {s("System default"), s("Line & Mic")},
         {false, false},
         -1,
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The closures answer what holds at the click, not at the chevron's making.
        devices = row.devices;
        active = row.activeID;
        chosen.clear();
        const QPoint pointer = centreOf(chevron);
        clickBarAt(pointer);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return chevron->openMenu() && chevron->openMenu()->isVisible(); }, 3000));
        QMenu *menu = chevron->openMenu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        EXPECT_EQ(menu->pos(), pointer);

        QStringList titles;
        QList<bool> checked;
        for (const QAction *action : menu->actions()) {
            titles.append(action->text().replace(s("&&"), s("&")));
            checked.append(action->isChecked());
        }
        EXPECT_EQ(titles, row.titles);
        EXPECT_EQ(checked, row.checked);

        if (row.pick >= 0) {
            const QRect item = menu->actionGeometry(menu->actions().at(row.pick));
            clickBarAt(menu->mapToGlobal(item.center()));
        } else {
            ASSERT_TRUE(xdotool({s("key"), s("Escape")}));
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chevron->openMenu(); }, 3000));
        QTest::qWait(100);
        EXPECT_EQ(chosen, row.reported);
    }
}

// A choice often ends the bar it came from (a camera switch rebuilds the bar); the menu
// still finishing its click must outlive the chevron.
TEST_F(RecordingBarKitTest, AChoiceMayDeleteTheBarItCameFrom)
{
    auto *bar = new BarWindow;
    QPointer<QWidget> alive(bar);
    QStringList chosen;
    auto *chevron = new RecordingBarDeviceChevron(
        s("Choose Camera"),
        [] {
            return QList<MediaDevice>{{s("cam-1"), s("Front")}};
        },
        s("Default"), [] { return QString(); },
        [&](const QString &id) {
            chosen.append(id);
            delete bar;
        });
    bar->chrome->row()->addWidget(chevron);
    ASSERT_TRUE(bar->showAt(QPoint(300, 300)));

    clickBarAt(centreOf(chevron));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chevron->openMenu() != nullptr; }, 3000));
    QPointer<QMenu> menu = chevron->openMenu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    clickBarAt(menu->mapToGlobal(menu->actionGeometry(menu->actions().at(1)).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alive && !menu; }, 3000));
    EXPECT_EQ(chosen, QStringList{s("cam-1")});
}

TEST_F(RecordingBarKitTest, StatusDotPulsesWhileRecordingAndRestsDimWhilePaused)
{
    BarWindow bar;
    auto *dot = new RecordingBarStatusDot(RecordingBarColor::red, true);
    bar.chrome->row()->addWidget(dot);
    ASSERT_TRUE(bar.showAt(QPoint(300, 300)));

    const auto sample = [dot](int milliseconds) {
        QList<qreal> seen;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < milliseconds) {
            QTest::qWait(15);
            seen.append(dot->dotOpacity());
        }
        return seen;
    };
    const auto all = [](const QList<qreal> &seen, qreal value) {
        return std::all_of(seen.begin(), seen.end(), [value](qreal v) { return v == value; });
    };

    EXPECT_FALSE(dot->isPulsing());
    EXPECT_TRUE(all(sample(300), RecordingBarStatusDot::pausedOpacity));

    // A full breath is 0.8 s down to 0.3 and 0.8 s back.
    dot->setPaused(false);
    EXPECT_TRUE(dot->isPulsing());
    const QList<qreal> pulse = sample(1700);
    const auto [dimmest, brightest] = std::minmax_element(pulse.begin(), pulse.end());
    EXPECT_LE(*dimmest, 0.33);
    EXPECT_GE(*dimmest, 0.3);
    EXPECT_GE(*brightest, 0.97);
    EXPECT_LE(*brightest, 1.0);

    dot->setPaused(true);
    EXPECT_FALSE(dot->isPulsing());
    EXPECT_TRUE(all(sample(300), RecordingBarStatusDot::pausedOpacity));
}

TEST_F(RecordingBarKitTest, PlatesWithoutAFillBrightenUnderThePointerAndAFillStays)
{
    QColor stopFill = RecordingBarColor::red;
    stopFill.setAlphaF(0.9f);
    BarWindow bar;
    auto *filled =
        new RecordingBarButton(SystemSymbol::stopFill, Qt::white, stopFill, s("Stop"), {});
    auto *plain =
        new RecordingBarButton(SystemSymbol::pauseFill, Qt::white, std::nullopt, s("Pause"), {});
    auto *chevron = new RecordingBarDeviceChevron(
        s("Choose Camera"), [] { return QList<MediaDevice>(); }, s("Default"),
        [] { return QString(); }, [](const QString &) {});
    for (QWidget *widget : std::initializer_list<QWidget *>{filled, plain, chevron})
        bar.chrome->row()->addWidget(widget);
    ASSERT_TRUE(bar.showAt(QPoint(300, 300)));

    struct Row
    {
        const char *name;
        QWidget *widget;
        std::function<QColor()> plate;
        QColor resting;
        QColor hovered;
    };
    const Row rows[] = {
        {"a button with a fill", filled, [filled] { return filled->plateColor(); }, stopFill,
         stopFill},
        {"a button without a fill", plain, [plain] { return plain->plateColor(); }, white(0.10),
         white(0.22)},
        {"a device chevron", chevron, [chevron] { return chevron->plateColor(); }, white(0.10),
         white(0.22)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        movePointer(QPoint(5, 5));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !row.widget->underMouse(); }, 2000));
        EXPECT_EQ(row.plate(), row.resting);
        // Near the plate's corner, away from the symbol: the whole plate is the button.
        movePointer(row.widget->mapToGlobal(QPoint(3, 3)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return row.widget->underMouse(); }, 2000));
        EXPECT_EQ(row.plate(), row.hovered);
    }
}

TEST_F(RecordingBarKitTest, BarBuiltFromTheKitOnScreen)
{
    BarWindow bar;
    QHBoxLayout *row = bar.chrome->row();
    row->addWidget(new DragGrip);
    row->addWidget(new RecordingBarDivider);
    row->addWidget(new RecordingBarStatusDot(RecordingBarColor::red, true));
    auto *time = new QLabel(s("01:42"));
    QFont font = OrveloType::system(12);
    font.setWeight(QFont::Medium);
    time->setFont(font);
    QPalette palette = time->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    time->setPalette(palette);
    row->addWidget(time);
    row->addWidget(new RecordingBarDivider);
    const auto none = [] { return QList<MediaDevice>(); };
    const auto defaultID = [] { return QString(); };
    const auto ignore = [](const QString &) {};
    row->addWidget(new RecordingBarButton(SystemSymbol::recordCircle, Qt::white, std::nullopt,
                                          s("Hide Camera"), {}));
    row->addWidget(new RecordingBarDeviceChevron(
        s("Choose Camera"), none, s("Default (built-in camera)"), defaultID, ignore));
    row->addWidget(new RecordingBarButton(SystemSymbol::desktopcomputer, Qt::white, std::nullopt,
                                          s("Mute Microphone"), {}));
    row->addWidget(new RecordingBarDeviceChevron(s("Choose Microphone"), none, s("System default"),
                                                 defaultID, ignore));
    row->addWidget(new RecordingBarDivider);
    row->addWidget(
        new RecordingBarButton(SystemSymbol::pauseFill, Qt::white, std::nullopt, s("Pause"), {}));
    QColor stopFill = RecordingBarColor::red;
    stopFill.setAlphaF(0.9f);
    auto *stop = new RecordingBarButton(SystemSymbol::stopFill, Qt::white, stopFill, s("Stop"), {});
    row->addWidget(stop);
    // A light window behind, so the picture shows the plate's edge and what is around it.
    const QColor backdropColour(200, 205, 210);
    QWidget backdrop(nullptr, Qt::FramelessWindowHint);
    backdrop.setAutoFillBackground(true);
    QPalette backdropPalette = backdrop.palette();
    backdropPalette.setColor(QPalette::Window, backdropColour);
    backdrop.setPalette(backdropPalette);
    backdrop.setGeometry(150, 350, 500, 160);
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    ASSERT_TRUE(bar.showAt(QPoint(200, 400)));

    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, bar.x(), bar.y(), bar.width(), bar.height())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(QDir().mkpath(artifactsFolder()));
    EXPECT_TRUE(shot.save(artifactsFolder() + s("/recording-bar.png")));

    // Clear around the rounded plate, with or without a compositing manager: never black.
    EXPECT_EQ(QColor(shot.pixel(1, 1)), backdropColour);
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 2, shot.height() - 2)), backdropColour);
    // The plate is nearly black between the controls; the stop button's plate is red.
    const QPoint betweenControls =
        bar.mapFromGlobal(stop->mapToGlobal(QPoint(0, stop->height() / 2))) - QPoint(3, 0);
    EXPECT_LT(qGray(shot.pixel(betweenControls)), 40);
    const QRgb stopPlate = shot.pixel(bar.mapFromGlobal(stop->mapToGlobal(QPoint(4, 4))));
    EXPECT_GT(qRed(stopPlate), 200);
    EXPECT_LT(qGreen(stopPlate), 100);
}
