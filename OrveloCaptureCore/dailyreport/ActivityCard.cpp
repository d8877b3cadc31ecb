#include "dailyreport/ActivityCard.h"

#include "ui/Appearance.h"
#include "ui/HoverCursor.h"
#include "ui/LinuxWording.h"
#include "ui/OV.h"
#include "ui/OVButton.h"
#include "ui/OrveloType.h"
#include "ui/RichTextHtml.h"
#include "ui/SketchRect.h"
#include "ui/TokenLabel.h"

#include <utility>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr qreal cardRadius = 10;
constexpr qreal outlineWidth = 1.5;
constexpr int previewLines = 2;
} // namespace

ActivityCard::ActivityCard(LocalDcrLine line, std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent), m_line(std::move(line)), m_onEdit(std::move(onEdit))
{
    setObjectName(QStringLiteral("activityCard"));
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);

    auto *status = new TokenDot(7, statusColor(m_line.syncStatus), this);
    status->setObjectName(QStringLiteral("cardStatus"));
    status->setToolTip(statusToolTip(m_line.syncStatus));
    row->addWidget(status, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto *title = new TokenLabel(m_line.title, OV::ink,
                                 OrveloType::face(OrveloFace::PoppinsSemiBold, 13), this);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setElideMode(Qt::ElideRight);
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    titleRow->addWidget(new TokenLabel(QStringLiteral("·"), OV::inkFaint,
                                       OrveloType::face(OrveloFace::PoppinsRegular, 12), this),
                        0, Qt::AlignVCenter);
    auto *type = new TokenLabel(linuxWording(typeLabel(m_line.activityType)), OV::inkSoft,
                                OrveloType::face(OrveloFace::PoppinsRegular, 11), this);
    type->setObjectName(QStringLiteral("cardType"));
    titleRow->addWidget(type, 0, Qt::AlignVCenter);
    // The circle alone is close to the pending orange: a refusal is also said in words.
    if (m_line.syncStatus == DcrSyncStatus::error) {
        auto *refused = new TokenLabel(linuxWording(QStringLiteral("Refused")), OV::red,
                                       OrveloType::face(OrveloFace::PoppinsSemiBold, 11), this);
        refused->setObjectName(QStringLiteral("cardRefused"));
        refused->setToolTip(statusToolTip(m_line.syncStatus));
        titleRow->addWidget(refused, 0, Qt::AlignVCenter);
    }
    titleRow->addStretch(1);
    column->addLayout(titleRow);

    // Markup alone still counts as a description: its line shows, empty.
    if (!m_line.description.isEmpty()) {
        const QFont font = OrveloType::face(OrveloFace::PoppinsRegular, 11);
        auto *preview = new TokenLabel(previewText(m_line.description), OV::inkFaint, font, this);
        preview->setObjectName(QStringLiteral("cardPreview"));
        preview->setWordWrap(true);
        preview->setTextFormat(Qt::PlainText);
        preview->setMaximumHeight(QFontMetrics(font).lineSpacing() * previewLines);
        preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(preview);
    }
    row->addLayout(column, 1);

    OVButtonStyle iconOnly;
    iconOnly.small = true;
    iconOnly.iconOnly = true;
    m_edit = new OVButton(RX::pencil, iconOnly, this);
    m_edit->setObjectName(QStringLiteral("editActivity"));
    m_edit->setToolTip(QStringLiteral("Edit activity"));
    m_edit->setAccessibleName(QStringLiteral("Edit activity"));
    m_edit->setFixedSize(24, 24);
    clickableCursor(m_edit);
    // Kept in the layout while hidden, so the row does not move as the pointer passes.
    QSizePolicy keep = m_edit->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_edit->setSizePolicy(keep);
    m_edit->hide();
    connect(m_edit, &QAbstractButton::clicked, this, [this] {
        if (m_onEdit)
            m_onEdit();
    });
    row->addWidget(m_edit, 0, Qt::AlignVCenter);
}

QString ActivityCard::previewText(const QString &html)
{
    return RichTextHtml::trimmed(RichTextHtml::decodeEntities(RichTextHtml::stripTags(html)));
}

QString ActivityCard::typeLabel(const QString &activityType)
{
    return activityType == QStringLiteral("today") ? QStringLiteral("Today")
                                                   : QStringLiteral("Planned");
}

OVDynamicColor ActivityCard::statusColor(const QString &syncStatus)
{
    if (syncStatus == DcrSyncStatus::synced)
        return OV::green;
    if (syncStatus == DcrSyncStatus::error)
        return OV::red;
    return OV::orange;
}

QString ActivityCard::statusToolTip(const QString &syncStatus)
{
    if (syncStatus == DcrSyncStatus::synced)
        return QStringLiteral("Synced");
    if (syncStatus == DcrSyncStatus::error)
        return QStringLiteral("Refused by the server — edit it to send it again");
    return QStringLiteral("Waiting to sync");
}

void ActivityCard::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_edit->setVisible(hovered);
    update();
}

bool ActivityCard::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        setHovered(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        setHovered(false);
        break;
    default:
        if (isAppearanceRefreshEvent(event))
            update();
        break;
    }
    return QWidget::event(event);
}

void ActivityCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = outlineWidth / 2;
    const QPainterPath shape =
        SketchRect(cardRadius).path(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    painter.fillPath(shape, OV::surface.resolved(this));
    painter.setPen(QPen((m_hovered ? OV::sky : OV::lineSoft).resolved(this), outlineWidth));
    painter.drawPath(shape);
}

