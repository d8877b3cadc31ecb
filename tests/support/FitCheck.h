#pragma once

#include <algorithm>
#include <string>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

// What a screen shows cut or squeezed, as readable lines (empty when everything fits):
// - a visible control that lies outside its parent (beside a scrolling viewport only
//   sideways counts, since such content is reached by scrolling down);
// - a button narrower than its size hint (or than its minimum hint where it elides);
// - a one-line label whose text is wider than the label though the label does not elide
//   itself (elided labels ask for less than their text), or a wrapped label shorter than
//   its text needs;
// - a line field, not being edited, that shows the end of a text too long for it;
// - a horizontal scroll bar that shows, unless `sidewaysScrollAllowed`.
inline QStringList fitFaults(const QWidget *root, bool sidewaysScrollAllowed = false)
{
    QStringList faults;
    const auto name = [](const QWidget *w) {
        QString text = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty())
            text += QLatin1Char('#') + w->objectName();
        if (const auto *label = qobject_cast<const QLabel *>(w))
            text += QStringLiteral(" \"%1\"").arg(label->text());
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w);
                 button && !button->text().isEmpty())
            text += QStringLiteral(" \"%1\"").arg(button->text());
        return text;
    };
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // Popups are windows of their own, checked where they show.
        if (!w->isVisibleTo(root) || w->window() != root->window())
            continue;
        QWidget *parent = w->parentWidget();
        bool inViewport = false;
        if (auto *area =
                qobject_cast<QAbstractScrollArea *>(parent ? parent->parentWidget() : nullptr))
            inViewport = area->viewport() == parent;
        const QRect box = w->geometry();
        const QRect room = parent->rect();
        const bool outside = inViewport ? (box.left() < room.left() || box.right() > room.right())
                                        : !room.adjusted(-1, -1, 1, 1).contains(box);
        if (outside && !qobject_cast<QScrollBar *>(w))
            faults << QStringLiteral("%1 at %2,%3 %4x%5 lies outside its parent %6 (%7x%8)")
                          .arg(name(w))
                          .arg(box.x())
                          .arg(box.y())
                          .arg(box.width())
                          .arg(box.height())
                          .arg(name(parent))
                          .arg(room.width())
                          .arg(room.height());
        if (const auto *bar = qobject_cast<QScrollBar *>(w);
            bar && bar->orientation() == Qt::Horizontal && !sidewaysScrollAllowed)
            faults << QStringLiteral("a sideways scroll bar shows under %1").arg(name(parent));
        // A size fixed on purpose stands in for the hint; a button that asks for less at
        // least than its hint shortens its own texts with an ellipsis down to that.
        if (const auto *button = qobject_cast<QAbstractButton *>(w);
            button && button->width() < std::clamp(std::min(button->sizeHint().width(),
                                                            button->minimumSizeHint().width()),
                                                   button->minimumWidth(), button->maximumWidth()))
            faults << QStringLiteral("%1 is %2 wide, narrower than its size hint %3")
                          .arg(name(w))
                          .arg(button->width())
                          .arg(button->sizeHint().width());
        if (const auto *line = qobject_cast<const QLineEdit *>(w);
            line && !line->hasFocus() && line->cursorPosition() > 0 &&
            QFontMetrics(line->font()).horizontalAdvance(line->text()) > line->width())
            faults << QStringLiteral("%1 \"%2\" shows the end of its text, its start cut")
                          .arg(name(w), line->text());
        if (const auto *label = qobject_cast<const QLabel *>(w);
            label && !label->text().isEmpty() && label->textFormat() != Qt::RichText &&
            !Qt::mightBeRichText(label->text())) {
            const QRect contents = label->contentsRect();
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height() + 1)
                    faults << QStringLiteral("%1 is %2 high, its wrapped text needs %3")
                                  .arg(name(w))
                                  .arg(label->height())
                                  .arg(label->heightForWidth(label->width()));
            } else {
                const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
                const bool elides = label->minimumSizeHint().width() < needed;
                if (needed > contents.width() + 1 && !elides)
                    faults << QStringLiteral("%1 is %2 wide, cut without an ellipsis (needs %3)")
                                  .arg(name(w))
                                  .arg(contents.width())
                                  .arg(needed);
            }
        }
    }
    return faults;
}

// The faults one per line, for a readable test failure.
inline std::string fitReport(const QWidget *root, bool sidewaysScrollAllowed = false)
{
    return fitFaults(root, sidewaysScrollAllowed).join(QLatin1Char('\n')).toStdString();
}
