#include "ui/SetRow.h"

#include "ui/Appearance.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/PaintHelpers.h"
#include "ui/TokenLabel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal separatorOpacity = 0.5;

// Where the first line of text in `widget` sits, from its top, estimated from size
// hints so that it is known before anything is laid out: a widget with a layout
// passes down to its first item; any other centres one line of its font, unless its
// text wraps.
int firstBaseline(const QWidget *widget);

int firstBaseline(const QLayout *layout)
{
    const int top = layout->contentsMargins().top();
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QWidget *child = item->widget()) {
            if (!child->isHidden())
                return top + firstBaseline(child);
        } else if (QLayout *nested = item->layout()) {
            return top + firstBaseline(nested);
        }
    }
    return top;
}

int firstBaseline(const QWidget *widget)
{
    if (widget->layout())
        return firstBaseline(widget->layout());
    const QFontMetrics metrics(widget->font());
    // Text that wraps (its height follows its width) starts at the top.
    if (widget->hasHeightForWidth())
        return metrics.ascent() + 1;
    return std::max(0, (widget->sizeHint().height() - metrics.height()) / 2) + metrics.ascent();
}

} // namespace

SetRow::SetRow(const QString &label, const std::optional<QString> &hint, QWidget *control,
               QWidget *parent)
    : QWidget(parent), m_control(control)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    stack->setSpacing(lineSpacing);

    auto *line = new QHBoxLayout;
    line->setSpacing(labelGap);
    m_label = new TokenLabel(label, OV::inkSoft, OrveloType::face(OrveloFace::PoppinsRegular, 12.5),
                             this);
    m_label->setObjectName(QStringLiteral("rowLabel"));
    // Long labels wrap inside the column rather than widening it.
    m_label->setWordWrap(true);
    m_label->setFixedWidth(labelColumnWidth);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    line->addWidget(m_label, 0, Qt::AlignTop);
    control->setParent(this);

    // Layouts cannot align on baselines: whichever text sits higher is pushed down.
    const int labelBaseline = QFontMetrics(m_label->font()).ascent();
    const int controlBaseline = firstBaseline(control);
    m_label->setContentsMargins(0, std::max(0, controlBaseline - labelBaseline), 0, 0);
    auto *controlColumn = new QVBoxLayout;
    controlColumn->setContentsMargins(0, std::max(0, labelBaseline - controlBaseline), 0, 0);
    // A control that expands takes the whole remaining width (up to its maximum, from
    // the leading edge); any other keeps its own width at the start of the column.
    const bool expands = control->sizePolicy().expandingDirections() & Qt::Horizontal;
    controlColumn->addWidget(control, 0, expands ? Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
    line->addLayout(controlColumn, 1);
    // Room a capped control leaves goes after it rather than around the whole line.
    line->addStretch(0);
    stack->addLayout(line);

    if (hint) {
        auto *hintLine = new QHBoxLayout;
        hintLine->setSpacing(0);
        hintLine->addSpacing(hintIndent);
        m_hint = new TokenLabel(*hint, OV::inkFaint,
                                OrveloType::face(OrveloFace::PoppinsRegular, 11), this);
        m_hint->setObjectName(QStringLiteral("rowHint"));
        m_hint->setWordWrap(true);
        // An empty hint keeps its line as tall as a line of its font.
        m_hint->setMinimumHeight(QFontMetrics(m_hint->font()).height());
        hintLine->addWidget(m_hint, 1);
        stack->addLayout(hintLine);
    }
}

bool SetRow::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void SetRow::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(QRect(0, height() - 1, width(), 1),
                            withOpacity(OV::lineSoft.resolved(this), separatorOpacity));
}
