#include "tours/TourPickerRowView.h"

#include "foundation/CountedNoun.h"
#include "foundation/Iso8601.h"
#include "ui/OrveloType.h"
#include "ui/SystemSymbol.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

QLabel *symbolLabel(SystemSymbol symbol, qreal size, QWidget *parent)
{
    auto *label = new QLabel(systemSymbolText(symbol), parent);
    label->setFont(OrveloType::face(OrveloFace::RemixIcon, size));
    return label;
}

QFont sized(QFont font, qreal factor)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    return font;
}

QFont captionFont(const QWidget *widget)
{
    return sized(widget->font(), 0.85);
}

QFont caption2Font(const QWidget *widget)
{
    return sized(widget->font(), 0.78);
}

void useSecondaryColour(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

QWidget *chip(SystemSymbol symbol, const QString &text, QWidget *parent)
{
    auto *chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("chip"));
    const QColor secondary = chip->palette().color(QPalette::PlaceholderText);
    chip->setStyleSheet(QStringLiteral("#chip { background: rgba(%1, %2, %3, 31); border-radius: 7px; }")
                            .arg(secondary.red())
                            .arg(secondary.green())
                            .arg(secondary.blue()));
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(6, 1, 6, 1);
    layout->setSpacing(3);
    QLabel *glyph = symbolLabel(symbol, 8, chip);
    auto *label = new QLabel(text, chip);
    label->setObjectName(QStringLiteral("chipText"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(caption2Font(chip));
    useSecondaryColour(glyph);
    useSecondaryColour(label);
    layout->addWidget(glyph);
    layout->addWidget(label);
    return chip;
}

} // namespace

TourPickerRowView::TourPickerRowView(const RecordedTourListItem &item, bool isSelected, QWidget *parent)
    : QWidget(parent), m_item(item), m_selected(isSelected)
{
    setObjectName(QStringLiteral("tourPickerRow"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(10);

    m_mark = symbolLabel(SystemSymbol::circle, 18, this);
    m_mark->setObjectName(QStringLiteral("selectionMark"));
    m_mark->setFixedWidth(24);
    m_mark->setAlignment(Qt::AlignCenter);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *name = new QLabel(item.name, this);
    name->setObjectName(QStringLiteral("name"));
    name->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    if (item.summary && !item.summary->isEmpty()) {
        auto *summary = new QLabel(*item.summary, this);
        summary->setObjectName(QStringLiteral("summary"));
        summary->setTextFormat(Qt::PlainText);
        summary->setFont(captionFont(this));
        useSecondaryColour(summary);
        texts->addWidget(summary);
    }
    if (item.categoryName || !item.tagNames.isEmpty())
        texts->addWidget(makeChipRow());
    row->addLayout(texts, 1);

    auto *facts = new QVBoxLayout;
    facts->setSpacing(2);
    auto *steps = new QLabel(stepText(item.stepCount), this);
    steps->setObjectName(QStringLiteral("steps"));
    steps->setFont(captionFont(this));
    auto *date = new QLabel(dateText(item.writeDate), this);
    date->setObjectName(QStringLiteral("date"));
    date->setFont(caption2Font(this));
    for (QLabel *label : {steps, date}) {
        label->setAlignment(Qt::AlignRight);
        useSecondaryColour(label);
        facts->addWidget(label, 0, Qt::AlignRight);
    }
    row->addLayout(facts);
    updateMark();
}

QWidget *TourPickerRowView::makeChipRow()
{
    auto *chips = new QWidget(this);
    chips->setObjectName(QStringLiteral("chips"));
    auto *layout = new QHBoxLayout(chips);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    if (m_item.categoryName && !m_item.categoryName->isEmpty())
        layout->addWidget(chip(SystemSymbol::folder, *m_item.categoryName, chips));
    for (const QString &tag : m_item.tagNames.mid(0, shownTagCount))
        layout->addWidget(chip(SystemSymbol::tag, tag, chips));
    if (m_item.tagNames.size() > shownTagCount) {
        auto *more = new QLabel(u'+' + QString::number(m_item.tagNames.size() - shownTagCount), chips);
        more->setObjectName(QStringLiteral("moreTags"));
        more->setFont(caption2Font(chips));
        useSecondaryColour(more);
        layout->addWidget(more);
    }
    layout->addStretch(1);
    return chips;
}

void TourPickerRowView::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    updateMark();
}

void TourPickerRowView::updateMark()
{
    m_mark->setText(systemSymbolText(m_selected ? SystemSymbol::checkmarkCircleFill : SystemSymbol::circle));
    QPalette palette = m_mark->palette();
    const QPalette &own = this->palette();
    palette.setColor(QPalette::WindowText,
                     m_selected ? own.color(QPalette::Highlight) : own.color(QPalette::PlaceholderText));
    m_mark->setPalette(palette);
}

QString TourPickerRowView::stepText(qint64 stepCount)
{
    return countedNoun(stepCount, u"step");
}

QString TourPickerRowView::dateText(const QString &writeDate)
{
    if (const std::optional<QDateTime> moment = parseInternetDateTime(writeDate))
        return QLocale().toString(moment->toLocalTime().date(), QLocale::ShortFormat);
    return writeDate.left(10);
}

void TourPickerRowView::mousePressEvent(QMouseEvent *event)
{
    // Taking the press makes the release come here, wherever on the row it started.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TourPickerRowView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked(m_item.id);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
