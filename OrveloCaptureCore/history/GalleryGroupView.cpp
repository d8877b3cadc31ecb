#include "history/GalleryGroupView.h"

#include "history/CountPill.h"
#include "history/GalleryCardGrid.h"
#include "history/GalleryDateHeader.h"
#include "history/ViewAllButton.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/TokenLabel.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int groupSpacing = 7;
constexpr int headerSpacing = 8;
constexpr int emptyPadding = 14;

// The group's header texts keep Qt's rich-text detection rather than the plain-text default.
TokenLabel *headerLabel(const QString &text, const QFont &font, OVDynamicColor color, QWidget *parent)
{
    auto *label = new TokenLabel(text, color, font, parent);
    label->setTextFormat(Qt::AutoText);
    return label;
}

// The empty group: its text inside a dashed rounded outline, as wide as the group.
class DashedNote : public QWidget
{
public:
    DashedNote(const QString &text, QWidget *parent)
        : QWidget(parent), m_text(text), m_font(OrveloType::face(OrveloFace::PoppinsRegular, 12.5))
    {
        setAccessibleName(text);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QString text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QFontMetricsF metrics(m_font);
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max(1, width - 2 * emptyPadding), 10000),
                                                   Qt::TextWordWrap, m_text);
        return int(std::ceil(bounds.height())) + 2 * emptyPadding;
    }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }
    QSize minimumSizeHint() const override { return {2 * emptyPadding, heightForWidth(300)}; }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QWidget::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen dashes(OV::lineSoft.resolved(this), 1.5);
        // Four points on, four off, measured in points rather than pen widths.
        dashes.setDashPattern({4 / 1.5, 4 / 1.5});
        painter.setPen(dashes);
        const QRectF inside = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.drawRoundedRect(inside, 12, 12);
        painter.setFont(m_font);
        painter.setPen(OV::inkFaint.resolved(this));
        painter.drawText(QRectF(rect()).adjusted(emptyPadding, emptyPadding, -emptyPadding, -emptyPadding),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, m_text);
    }

private:
    QString m_text;
    QFont m_font;
};

} // namespace

GalleryGroupView::GalleryGroupView(const QString &title, const QString &hint, const QString &emptyText,
                                   QWidget *parent)
    : QWidget(parent), m_title(title)
{
    setAccessibleName(title);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(groupSpacing);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(headerSpacing);
    header->addWidget(headerLabel(title, OrveloType::face(OrveloFace::PoppinsSemiBold, 14), OV::ink, this));
    m_count = new CountPill(0, this);
    header->addWidget(m_count, 0, Qt::AlignVCenter);
    m_hint = headerLabel(hint, OrveloType::face(OrveloFace::PoppinsRegular, 12.5), OV::inkSoft, this);
    m_hint->setMinimumWidth(0);
    m_hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_hint, 1);
    // Takes the free space while the hint is hidden.
    header->addStretch(0);
    m_viewAll = new ViewAllButton(0, this);
    header->addWidget(m_viewAll);
    m_layout->addLayout(header);
    connect(m_viewAll, &QAbstractButton::clicked, this, &GalleryGroupView::viewAllClicked);

    m_empty = new DashedNote(emptyText, this);
    m_layout->addWidget(m_empty);
    setContent(0, {});
}

void GalleryGroupView::setContent(int total, const QList<Section> &sections)
{
    // Later, not now: a card's own click may be what changed the history.
    const auto retire = [this](QWidget *old) {
        old->hide();
        m_layout->removeWidget(old);
        old->deleteLater();
    };
    for (GalleryDateHeader *header : std::as_const(m_headers))
        retire(header);
    for (GalleryCardGrid *grid : std::as_const(m_grids))
        retire(grid);
    m_headers.clear();
    m_grids.clear();

    const bool empty = sections.isEmpty();
    m_count->setCount(total);
    m_hint->setVisible(!empty);
    m_viewAll->setTotal(total);
    m_viewAll->setVisible(!empty);
    m_empty->setVisible(empty);
    for (const Section &section : sections) {
        auto *header = new GalleryDateHeader(section.title, this);
        auto *grid = new GalleryCardGrid(this);
        grid->setCards(section.cards);
        m_layout->addWidget(header);
        m_layout->addWidget(grid);
        m_headers.append(header);
        m_grids.append(grid);
    }
}
