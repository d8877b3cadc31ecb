#pragma once

#include "platform/MediaDeviceCatalog.h"
#include "ui/SystemSymbol.h"

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QMenu>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QSequentialAnimationGroup;

// The pieces every floating recording bar is built from, so all bars look alike: a row of
// controls on a nearly black rounded plate, always in the dark appearance.

// The desktop's orange and red as the dark appearance shows them; the bars are always dark.
namespace RecordingBarColor {
inline constexpr QColor orange{255, 159, 10};
inline constexpr QColor red{255, 69, 58};
} // namespace RecordingBarColor

// The plate behind a bar's row: black at 0.9 with a faint white rim, 5 px inside the widget.
// Controls go into row(), 12 px from the plate's sides and 7 px from its top and bottom.
// It adds no content of its own.
// Makes `window` a floating recording bar: above other windows, never focused, tool
// tips shown all the same, dark. Translucent where a compositing manager runs; returns
// whether it is, so the bar can cut itself to its plate's shape where not.
bool setUpFloatingBarWindow(QWidget *window, const QString &objectName, const QString &title);

class RecordingBarChrome : public QWidget
{
    Q_OBJECT
public:
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 7;
    static constexpr int outerPadding = 5;
    static constexpr qreal cornerRadius = 13;

    explicit RecordingBarChrome(QWidget *parent = nullptr);

    QHBoxLayout *row() const { return m_row; }
    // The plate's outline in this widget's coordinates.
    QPainterPath platePath() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
};

// A grid of six dots, two across and three down, that shows where the bar can be taken to
// drag it. Presses pass through to the window, which moves.
class DragGrip : public QWidget
{
    Q_OBJECT
public:
    explicit DragGrip(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A thin vertical rule between groups of a bar's controls.
class RecordingBarDivider : public QWidget
{
    Q_OBJECT
public:
    explicit RecordingBarDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A coloured dot that pulses while recording runs and stays dim while paused. It pulses
// only while shown, so a bar kept hidden costs no timer.
class RecordingBarStatusDot : public QWidget
{
    Q_OBJECT
public:
    static constexpr int diameter = 9;
    static constexpr qreal pausedOpacity = 0.35;
    static constexpr qreal dimmestOpacity = 0.3;
    // One way of the pulse; it then runs back.
    static constexpr int pulseMilliseconds = 800;

    RecordingBarStatusDot(QColor color, bool paused, QWidget *parent = nullptr);

    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    // The dot's opacity as drawn now.
    qreal dotOpacity() const { return m_opacity; }
    bool isPulsing() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refreshPulse();

    QColor m_color;
    bool m_paused;
    qreal m_opacity = 1;
    QSequentialAnimationGroup *m_pulse;
};

// A bar's button: a symbol tinted on a small rounded plate of its own fill or, without
// one, a faint white that brightens under the pointer. It never takes the focus.
class RecordingBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr QSize frameSize{30, 28};
    static constexpr qreal cornerRadius = 7;
    static constexpr qreal symbolSize = 12;

    RecordingBarButton(SystemSymbol symbol, QColor tint, std::optional<QColor> fill,
                       const QString &help, std::function<void()> action,
                       QWidget *parent = nullptr);

    SystemSymbol symbol() const { return m_symbol; }
    void setSymbol(SystemSymbol symbol);
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    // The tool tip, also the button's accessible name.
    QString help() const { return toolTip(); }
    void setHelp(const QString &help);
    // Replaces what a click runs.
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    // The plate's colour as drawn now.
    QColor plateColor() const;

    QSize sizeHint() const override { return frameSize; }
    QSize minimumSizeHint() const override { return frameSize; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SystemSymbol m_symbol;
    QColor m_tint;
    std::optional<QColor> m_fill;
    std::function<void()> m_action;
};

// One row of a device chevron's menu; an empty id stands for the system default.
struct DeviceMenuItem
{
    QString id;
    QString title;
    bool checked = false;
    bool operator==(const DeviceMenuItem &) const = default;
};

// The rows of a device menu: the system default first, titled `defaultLabel`, then every
// device in the given order. The row whose id equals `activeID` is checked; an active id
// that no row has (an unplugged device) leaves every row unchecked.
QList<DeviceMenuItem> deviceMenuItems(const QList<MediaDevice> &devices,
                                      const QString &defaultLabel, const QString &activeID);

// A narrow button beside a bar's control that opens a menu of capture devices at the
// pointer. The devices and the one in use are asked for at each click, so the menu shows
// what is connected then; choosing a row reports its id (empty for the default row),
// closing the menu reports nothing. Looks like a button without a fill.
class RecordingBarDeviceChevron : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr QSize frameSize{14, 28};
    static constexpr qreal symbolSize = 8;

    RecordingBarDeviceChevron(const QString &help, std::function<QList<MediaDevice>()> devices,
                              const QString &defaultLabel, std::function<QString()> activeID,
                              std::function<void(const QString &)> onSelect,
                              QWidget *parent = nullptr);
    ~RecordingBarDeviceChevron() override;

    QString help() const { return toolTip(); }
    // The plate's colour as drawn now.
    QColor plateColor() const;
    // The device menu while it is open, else null.
    QMenu *openMenu() const { return m_menu; }

    QSize sizeHint() const override { return frameSize; }
    QSize minimumSizeHint() const override { return frameSize; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void present();

    std::function<QList<MediaDevice>()> m_devices;
    QString m_defaultLabel;
    std::function<QString()> m_activeID;
    std::function<void(const QString &)> m_onSelect;
    QPointer<QMenu> m_menu;
};
