#pragma once

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// What a user would see cut in `root` as it is laid out now, one line per fault naming
// the widget: a control narrower than its minimum (a button or pop-up narrower than its
// size hint), wrapped text taller than its room, or a widget reaching outside its
// parent or outside `root`. A label that elides says so with its minimum size hint, so
// eliding with "…" is not a fault. What sits in a scroll area's viewport may scroll and
// is checked against nothing but its own minimum; callers check the scrolling itself.
inline QStringList cutWidgets(QWidget *root)
{
    QStringList faults;
    const auto name = [](const QWidget *w) {
        QString text = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty())
            text += u' ' + w->objectName();
        if (auto *label = qobject_cast<const QLabel *>(w); label && !label->text().isEmpty())
            text += QStringLiteral(" \"") + label->text().left(40) + u'"';
        if (auto *button = qobject_cast<const QAbstractButton *>(w);
            button && !button->text().isEmpty())
            text += QStringLiteral(" \"") + button->text().left(40) + u'"';
        return text;
    };
    const auto scrolls = [root](const QWidget *w) {
        for (const QWidget *p = w->parentWidget(); p && p != root; p = p->parentWidget())
            if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget());
                area && area->viewport() == p)
                return true;
        return false;
    };
    const QRect rootRect = root->rect();
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root) || w->isWindow())
            continue;
        const QSize minimum = w->minimumSizeHint();
        if (minimum.isValid() && w->width() < minimum.width())
            faults
                << name(w) +
                       QStringLiteral(": %1 wide, needs %2").arg(w->width()).arg(minimum.width());
        else if (w->hasHeightForWidth() && !qobject_cast<QLabel *>(w)) {
            // A control that wraps its text needs the height for its width instead.
            if (w->heightForWidth(w->width()) > w->height())
                faults << name(w) + QStringLiteral(": wrapped, needs %1 high, has %2")
                                        .arg(w->heightForWidth(w->width()))
                                        .arg(w->height());
        } else if ((qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)) &&
                   w->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored &&
                   w->width() < w->sizeHint().width())
            faults << name(w) + QStringLiteral(": %1 wide, asks %2")
                                    .arg(w->width())
                                    .arg(w->sizeHint().width());
        if (auto *label = qobject_cast<QLabel *>(w);
            label && label->wordWrap() && label->hasHeightForWidth() &&
            label->heightForWidth(label->width()) > label->height())
            faults << name(w) + QStringLiteral(": wrapped text needs %1 high, has %2")
                                    .arg(label->heightForWidth(label->width()))
                                    .arg(label->height());
        QWidget *parent = w->parentWidget();
        const bool inViewport = [&] {
            auto *area =
                parent ? qobject_cast<QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
            return area && area->viewport() == parent;
        }();
        if (parent && !inViewport && !parent->rect().contains(w->geometry()))
            faults << name(w) +
                          QStringLiteral(": reaches outside its parent (%1,%2 %3x%4 in %5x%6)")
                              .arg(w->x())
                              .arg(w->y())
                              .arg(w->width())
                              .arg(w->height())
                              .arg(parent->width())
                              .arg(parent->height());
        if (!scrolls(w) && !rootRect.contains(QRect(w->mapTo(root, QPoint()), w->size())))
            faults << name(w) + QStringLiteral(": reaches outside the window");
    }
    return faults;
}
