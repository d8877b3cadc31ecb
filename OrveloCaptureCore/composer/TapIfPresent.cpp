#include "composer/TapIfPresent.h"

#include "ui/HoverCursor.h"

#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

QString TapIfPresent::toolTipText()
{
    return QStringLiteral("Click to edit (rich text)");
}

TapIfPresent::TapIfPresent(QWidget *target, std::function<void()> action)
    : QObject(target), m_target(target), m_action(std::move(action))
{
    m_target->installEventFilter(this);
    m_target->setToolTip(toolTipText());
    clickableCursor(m_target);
}

void TapIfPresent::apply(QWidget *target, std::function<void()> action)
{
    if (auto *previous = target->findChild<TapIfPresent *>(QString(), Qt::FindDirectChildrenOnly)) {
        delete previous;
        target->setToolTip(QString());
        target->unsetCursor();
    }
    if (action)
        new TapIfPresent(target, std::move(action));
}

bool TapIfPresent::isApplied(const QWidget *target)
{
    return target->findChild<TapIfPresent *>(QString(), Qt::FindDirectChildrenOnly) != nullptr;
}

bool TapIfPresent::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_pressed = true;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !m_pressed)
            return false;
        m_pressed = false;
        // A press that is dragged off the widget and released elsewhere is no click.
        if (m_target->rect().contains(mouse->position().toPoint()))
            QTimer::singleShot(0, this, m_action);
        return true;
    }
    default:
        return false;
    }
}
