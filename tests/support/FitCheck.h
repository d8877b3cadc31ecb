#pragma once

#include "ui/Appearance.h"

#include <algorithm>
#include <string>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QScrollBar>
#include <QSize>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>

// What a user would see cut or squeezed in `root` as it is laid out now, one line per
// fault naming the widget (empty when everything fits). Widgets of other windows
// (popups) are checked where they show.
// - a widget narrower than its minimum size hint; a button or pop-up narrower than its
//   size hint, unless it shortens its own text with an ellipsis (it asks for less as its
//   minimum). A width limited on purpose stands in for the hints, except where it would
//   cut a control's text;
// - wrapped text (a widget taking its height from its width, not through a layout)
//   lower than it needs;
// - a one-line label whose text is wider than the label though the label does not elide
//   (an eliding label asks for less than its text as its minimum);
// - a line field, not being edited, that shows the end of a text too long for it;
// - a widget reaching outside its parent, or outside `root` unless it scrolls; content
//   in a scroll area's viewport only when it reaches out sideways, since downwards it is
//   reached by scrolling;
// - a horizontal scroll bar that shows, unless `sidewaysScrollAllowed`.
inline QStringList fitFaults(const QWidget *root, bool sidewaysScrollAllowed = false)
{
    QStringList faults;
    const auto name = [](const QWidget *w) {
        QString text = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty())
            text += QLatin1Char('#') + w->objectName();
        if (const auto *label = qobject_cast<const QLabel *>(w); label && !label->text().isEmpty())
            text += QStringLiteral(" \"%1\"").arg(label->text().left(60));
        else if (const auto *button = qobject_cast<const QAbstractButton *>(w);
                 button && !button->text().isEmpty())
            text += QStringLiteral(" \"%1\"").arg(button->text().left(60));
        return text;
    };
    const auto inViewport = [](const QWidget *w) {
        const QWidget *parent = w->parentWidget();
        const auto *area =
            parent ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
        return area && area->viewport() == parent;
    };
    const auto scrolls = [root, &inViewport](const QWidget *w) {
        for (const QWidget *p = w; p && p != root; p = p->parentWidget()) {
            if (inViewport(p))
                return true;
        }
        return false;
    };
    const QRect rootRect = root->rect();
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root) || w->window() != root->window())
            continue;
        const auto *label = qobject_cast<const QLabel *>(w);

        // Limits set on purpose (a folded column, a compact icon button) stand in for the
        // hints, except where they would cut a control's text.
        const auto limited = [w](int wanted) {
            return std::clamp(wanted, w->minimumWidth(), w->maximumWidth());
        };
        // A stack asks for the room of its largest page; the page shown answers for itself.
        const QSize minimum =
            qobject_cast<const QStackedWidget *>(w) ? QSize() : w->minimumSizeHint();
        const auto *button = qobject_cast<const QAbstractButton *>(w);
        const bool control = button || qobject_cast<const QComboBox *>(w);
        const bool showsText =
            qobject_cast<const QComboBox *>(w) || (button && !button->text().isEmpty());
        const int hinted = w->sizeHint().width();
        const bool elides = minimum.isValid() && minimum.width() < hinted;
        if (minimum.isValid() && w->width() < limited(minimum.width()))
            faults << QStringLiteral("%1 is %2 wide, narrower than its minimum %3")
                          .arg(name(w))
                          .arg(w->width())
                          .arg(minimum.width());
        else if (control && !elides && w->width() < (showsText ? hinted : limited(hinted)))
            faults << QStringLiteral("%1 is %2 wide, narrower than its size hint %3")
                          .arg(name(w))
                          .arg(w->width())
                          .arg(hinted);

        const bool richLabel =
            label && (label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())));
        // A container's height for its width is what its layout would like; its children
        // answer for themselves.
        if (w->hasHeightForWidth() && (label ? label->wordWrap() : !w->layout()) &&
            w->heightForWidth(w->width()) > w->height())
            faults << QStringLiteral("%1 is %2 high, its wrapped text needs %3")
                          .arg(name(w))
                          .arg(w->height())
                          .arg(w->heightForWidth(w->width()));
        if (label && !label->wordWrap() && !label->text().isEmpty() && !richLabel) {
            const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
            const bool elides = label->minimumSizeHint().width() < needed;
            if (needed > label->contentsRect().width() + 1 && !elides)
                faults << QStringLiteral("%1 is %2 wide, cut without an ellipsis (needs %3)")
                              .arg(name(w))
                              .arg(label->contentsRect().width())
                              .arg(needed);
        }
        if (const auto *line = qobject_cast<const QLineEdit *>(w);
            line && !line->hasFocus() && line->cursorPosition() > 0 &&
            QFontMetrics(line->font()).horizontalAdvance(line->text()) > line->width())
            faults << QStringLiteral("%1 \"%2\" shows the end of its text, its start cut")
                          .arg(name(w), line->text());

        if (QWidget *parent = w->parentWidget(); parent && w != root) {
            const QRect box = w->geometry();
            const QRect room = parent->rect();
            const bool outside = inViewport(w)
                                     ? (box.left() < room.left() || box.right() > room.right())
                                     : !room.contains(box);
            if (outside)
                faults << QStringLiteral("%1 at %2,%3 %4x%5 lies outside its parent %6 (%7x%8)")
                              .arg(name(w))
                              .arg(box.x())
                              .arg(box.y())
                              .arg(box.width())
                              .arg(box.height())
                              .arg(name(parent))
                              .arg(room.width())
                              .arg(room.height());
        }
        if (!scrolls(w) && !rootRect.contains(QRect(w->mapTo(root, QPoint()), w->size())))
            faults << name(w) + QStringLiteral(" reaches outside the window");
        if (const auto *bar = qobject_cast<QScrollBar *>(w);
            bar && bar->orientation() == Qt::Horizontal && !sidewaysScrollAllowed)
            faults << QStringLiteral("a sideways scroll bar shows under %1")
                          .arg(name(w->parentWidget()));
    }
    return faults;
}

// The faults one per line, for a readable test failure.
inline std::string fitReport(const QWidget *root, bool sidewaysScrollAllowed = false)
{
    return fitFaults(root, sidewaysScrollAllowed).join(QLatin1Char('\n')).toStdString();
}

// The faults of `widget` resized to each of `sizes`, light and dark, each under a line
// naming the size and appearance it showed at; empty when it fits at all of them.
inline std::string fitReportAcross(QWidget *widget, const QList<QSize> &sizes,
                                   bool sidewaysScrollAllowed = false)
{
    QStringList report;
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        setAppearanceOverride(widget, appearance);
        for (const QSize &size : sizes) {
            widget->resize(size);
            // Nested layouts settle over a few posted passes.
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::processEvents();
            const QStringList faults = fitFaults(widget, sidewaysScrollAllowed);
            if (!faults.isEmpty())
                report << QStringLiteral("at %1x%2, %3:")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(appearance == Appearance::Dark ? QStringLiteral("dark")
                                                                  : QStringLiteral("light"))
                       << faults;
        }
    }
    setAppearanceOverride(widget, std::nullopt);
    return report.join(QLatin1Char('\n')).toStdString();
}
