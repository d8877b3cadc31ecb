#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;
class QWindow;

// The popover of the tray icon: a frameless pop-up 320 wide and at least 480 high under
// (or over) the icon, as tall as its content within the screen, its content made afresh
// for every opening and discarded when it closes. A click
// outside it, another of the application's windows taking the focus, or a second click
// on the icon closes it. GUI thread only.
class TrayPopover : public QObject
{
    Q_OBJECT
public:
    static constexpr QSize size{320, 480};
    // A click on the icon that arrives this soon after the pop-up closed is the click
    // that closed it, not a request to open it again.
    static constexpr qint64 closingClickMs = 400;

    // `makeContent` builds the content into the pop-up; `opened` runs after every opening.
    explicit TrayPopover(std::function<QWidget *(QWidget *parent)> makeContent, std::function<void()> opened = {},
                         QObject *parent = nullptr);
    ~TrayPopover() override;

    // Opens the pop-up at `anchor` (the icon's place on the screen; empty: the pointer),
    // or closes it when it is open.
    void toggle(const QRect &anchor);
    void open(const QRect &anchor);
    void close();

    bool isOpen() const;
    // The open pop-up; null while closed.
    QWidget *window() const { return m_window; }

    // Where a pop-up of `popupSize` goes: centred on the anchor, below it when the anchor
    // is in the screen's upper half, else above it, and kept inside `screen`. An empty
    // anchor stands for the pointer at `cursor`.
    static QPoint placement(const QRect &anchor, const QPoint &cursor, const QRect &screen, QSize popupSize);
    // The pop-up's size for content of `contentHeight` on a screen whose free area is
    // `screen` (empty: unknown).
    static QSize fittedSize(int contentHeight, const QRect &screen);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void openedChanged(bool open);

private:
    void focusWindowChanged(QWindow *window);
    void fit();

    std::function<QWidget *(QWidget *parent)> m_makeContent;
    std::function<void()> m_opened;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_content;
    QRect m_anchor;
    QPoint m_cursor;
    QElapsedTimer m_closedAt;
};
