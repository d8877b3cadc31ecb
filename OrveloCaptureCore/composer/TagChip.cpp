#include "composer/TagChip.h"

#include "composer/GlyphButton.h"
#include "composer/TagChoices.h"
#include "ui/OrveloType.h"
#include "ui/PaintHelpers.h"
#include "ui/TokenLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal nameSize = 11;
constexpr qreal removeSize = 12;
constexpr qreal removeOpacity = 0.7;
constexpr qreal fillOpacity = 0.13;
constexpr qreal strokeOpacity = 0.32;

} // namespace

TagChip::TagChip(const QString &name, const QString &colorHex, std::function<void()> onRemove,
                 QWidget *parent)
    : QWidget(parent), m_name(name), m_color(tagColor(colorHex))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(name);
    auto *label = new TokenLabel(name, m_color,
                                 OrveloType::face(OrveloFace::PoppinsSemiBold, nameSize), this);
    auto *remove = new GlyphButton(RX::closeFill, removeSize, m_color, removeOpacity, this);
    remove->setToolTip(QStringLiteral("Remove tag"));
    remove->setAccessibleName(QStringLiteral("Remove tag"));
    m_remove = remove;
    connect(remove, &QAbstractButton::clicked, this, [action = std::move(onRemove)] {
        if (action)
            action();
    });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(9, 2, 4, 2);
    row->setSpacing(4);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addWidget(remove, 0, Qt::AlignVCenter);
}

bool TagChip::event(QEvent *event)
{
    if (isAppearanceRefreshEvent(event))
        update();
    return QWidget::event(event);
}

void TagChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = m_color.resolved(this);
    paintCapsule(painter, rect(), withOpacity(color, fillOpacity), withOpacity(color, strokeOpacity));
}
