#include "composer/ComposerCollapsible.h"

#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/TokenLabel.h"

#include <cmath>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr qreal chevronSize = 13;
constexpr qreal titleSize = 12;
constexpr int headerPaddingX = 12;
constexpr int headerPaddingY = 6;
constexpr int headerSpacing = 6;
constexpr int minimumGap = 4;
constexpr qreal restingTint = 0.09;
constexpr qreal hoverTint = 0.14;
constexpr qreal ruleTint = 0.16;
constexpr qreal ruleHeight = 1.5;

QFont titleFont()
{
    // The SemiBold face with the bold weight asked for on top resolves to the Bold face.
    QFont font = OrveloType::poppins(titleSize, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    return font;
}

QColor accentAt(const QWidget *widget, qreal opacity)
{
    QColor color = OV::accent.resolved(widget);
    color.setAlphaF(float(opacity));
    return color;
}

// The accent line under the header.
class HeaderRule : public QWidget
{
public:
    explicit HeaderRule(QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(int(std::ceil(ruleHeight)));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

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
        painter.fillRect(QRectF(0, 0, width(), ruleHeight), accentAt(this, ruleTint));
    }
};

} // namespace

// The whole band is one button: the chevron and the title let clicks through to it.
class ComposerCollapsible::Header : public QAbstractButton
{
public:
    Header(const QString &title, QWidget *trailing, QWidget *parent) : QAbstractButton(parent)
    {
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Clicking the band leaves the keyboard focus where it was.
        setFocusPolicy(Qt::TabFocus);
        clickableCursor(this);

        m_chevron = new RXIcon(RX::arrowRightS, chevronSize, OV::accent, this);
        m_title = new TokenLabel(title.toUpper(), OV::accent, titleFont(), this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(headerPaddingX, headerPaddingY, headerPaddingX, headerPaddingY);
        row->setSpacing(headerSpacing);
        row->addWidget(m_chevron, 0, Qt::AlignVCenter);
        row->addWidget(m_title, 0, Qt::AlignVCenter);
        row->addSpacerItem(
            new QSpacerItem(minimumGap, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        if (trailing)
            row->addWidget(trailing, 0, Qt::AlignVCenter);
    }

    void showExpanded(bool expanded)
    {
        m_chevron->setIcon(expanded ? RX::arrowDownS : RX::arrowRightS);
    }

    bool isHovered() const { return m_hovered; }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QAbstractButton::event(event);
    }

    void enterEvent(QEnterEvent *event) override
    {
        setHovered(true);
        QAbstractButton::enterEvent(event);
    }

    void leaveEvent(QEvent *event) override
    {
        setHovered(false);
        QAbstractButton::leaveEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), accentAt(this, m_hovered ? hoverTint : restingTint));
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            painter.setPen(QPen(OV::sky.resolved(this), 2));
            painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
    }

private:
    void setHovered(bool hovered)
    {
        m_hovered = hovered;
        update();
    }

    RXIcon *m_chevron;
    TokenLabel *m_title;
    bool m_hovered = false;
};

ComposerCollapsible::ComposerCollapsible(const QString &title, QWidget *content, QWidget *trailing,
                                         QWidget *parent)
    : QWidget(parent), m_title(title), m_header(new Header(title, trailing, this)),
      m_content(content)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(new HeaderRule(this));
    column->addWidget(m_content);
    m_content->setVisible(m_expanded);
    connect(m_header, &QAbstractButton::clicked, this, [this] { Q_EMIT toggled(!m_expanded); });
}

void ComposerCollapsible::setExpanded(bool expanded)
{
    m_expanded = expanded;
    m_header->showExpanded(expanded);
    m_content->setVisible(expanded);
}

QAbstractButton *ComposerCollapsible::header() const
{
    return m_header;
}

bool ComposerCollapsible::isHeaderHovered() const
{
    return m_header->isHovered();
}
