#pragma once

#include <functional>

#include <QObject>

class QWidget;

// Makes a widget clickable only when there is something to do on a click. With an
// action, a left click on the widget (pressed and released inside it) calls the action,
// and the widget shows the tooltip "Click to edit (rich text)" and the pointing hand.
// Without one the widget is left as it is.
class TapIfPresent : public QObject
{
    Q_OBJECT
public:
    static QString toolTipText();

    // Gives `target` the action, replacing (with its tooltip and cursor) any that an
    // earlier call gave it. The action runs from the event loop after the click, so it
    // may delete the clicked widget.
    static void apply(QWidget *target, std::function<void()> action);

    // Whether `target` holds an action given by apply().
    static bool isApplied(const QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TapIfPresent(QWidget *target, std::function<void()> action);

    QWidget *m_target;
    std::function<void()> m_action;
    bool m_pressed = false;
};
