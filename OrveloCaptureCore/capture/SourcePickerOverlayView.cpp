#include "capture/SourcePickerOverlayView.h"

#include "capture/SourcePickerCards.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

constexpr qreal stripPadX = 40;
// Room under the cards for their shadows.
constexpr int stripPadBottom = 38;

// The red dot and the prompt, with a soft shadow under the text.
class PickerHeader : public QWidget
{
public:
    PickerHeader(QString prompt, QWidget *parent) : QWidget(parent), m_prompt(std::move(prompt))
    {
        const QFontMetricsF metrics(font());
        setFixedSize(int(std::ceil(10 + 10 + metrics.horizontalAdvance(m_prompt))) + 8,
                     int(std::ceil(metrics.height())) + 8);
    }
    QFont font() const { return OrveloType::face(OrveloFace::PoppinsSemiBold, 21); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal midY = height() / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(OV::red.resolved(this));
        painter.drawEllipse(QRectF(0, midY - 5, 10, 10));
        painter.setFont(font());
        const QRectF text(20, 0, width() - 20, height() - 4);
        for (int spread = 3; spread >= 1; --spread) {
            painter.setPen(QColor(0, 0, 0, 40));
            painter.drawText(text.translated(0, 2 + spread * 0.5), Qt::AlignLeft | Qt::AlignVCenter,
                             m_prompt);
        }
        painter.setPen(Qt::white);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_prompt);
    }
    // Clicks here reach the backdrop, as on any part of it not covered by a control.
    void mousePressEvent(QMouseEvent *event) override { event->ignore(); }

private:
    QString m_prompt;
};

class CancelLine : public QWidget
{
public:
    CancelLine(std::function<void()> onClick, QWidget *parent)
        : QWidget(parent), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("pickerCancel"));
        const QFontMetricsF metrics(font());
        setFixedSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 2 * padX,
                     int(std::ceil(metrics.height())) + 2 * padY);
        clickableCursor(this);
    }
    static QString text() { return QStringLiteral("Press Esc or click here to cancel"); }
    static constexpr int padX = 14;
    static constexpr int padY = 5;
    QFont font() const { return OrveloType::face(OrveloFace::PoppinsRegular, 13); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An opaque capsule, so whatever the screen shows beneath never runs into the text.
        const qreal radius = height() / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(pickerBackdropColor());
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.setFont(font());
        painter.setPen(QColor(255, 255, 255, int(0.75 * 255 + 0.5)));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    // Taken here, so the press does not reach the backdrop as well.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// The row of cards. Lays them out itself so the gaps between the cards are exact,
// centres them when the row is narrower than the strip, and paints their shadows.
class CardStrip : public QWidget
{
public:
    CardStrip(qreal spacing, qreal minWidth, QWidget *parent)
        : QWidget(parent), m_spacing(spacing), m_minWidth(minWidth)
    {
        setObjectName(QStringLiteral("pickerStrip"));
        setAttribute(Qt::WA_TranslucentBackground);
    }
    void setCards(QList<PickerCard *> cards)
    {
        m_cards = std::move(cards);
        qreal content = 0;
        int height = 0;
        for (PickerCard *card : std::as_const(m_cards)) {
            content += card->cardRect().width();
            height = std::max(height, card->height());
        }
        if (m_cards.size() > 1)
            content += m_spacing * qreal(m_cards.size() - 1);
        const qreal total = std::max(m_minWidth, content + 2 * stripPadX);
        resize(int(std::ceil(total)), height + stripPadBottom);
        qreal x = (total - content) / 2;
        for (PickerCard *card : std::as_const(m_cards)) {
            card->move(int(std::round(x - card->cardRect().left())), 0);
            x += card->cardRect().width() + m_spacing;
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A blurred shadow 14 points down, built from widening translucent layers.
        for (PickerCard *card : std::as_const(m_cards)) {
            const QRectF base = card->shadowRect().translated(card->pos()).translated(0, 14);
            const qreal strength = card->isHovered() ? 0.55 : 0.5;
            for (int i = 11; i >= 1; --i) {
                const qreal grow = i * 2.0;
                painter.setBrush(QColor(0, 0, 0, int(255 * strength / 11.0 * (12 - i) / 6.0)));
                painter.drawRoundedRect(base.adjusted(-grow + 8, -grow + 8, grow - 8, grow - 8),
                                        card->cornerRadius() + grow, card->cornerRadius() + grow);
            }
        }
    }
    // Gaps between cards belong to the backdrop.
    void mousePressEvent(QMouseEvent *event) override { event->ignore(); }

private:
    qreal m_spacing;
    qreal m_minWidth;
    QList<PickerCard *> m_cards;
};

// Scrolls sideways with the ordinary wheel too.
class StripArea : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const int delta =
            event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta);
        event->accept();
    }
    void mousePressEvent(QMouseEvent *event) override { event->ignore(); }
};

} // namespace

SourcePickerOverlayView::SourcePickerOverlayView(SourcePickerOverlay overlay,
                                                 const QRect &screenFrame, qreal stripWidth,
                                                 QWidget *parent)
    : OverlayWindow(screenFrame, Backdrop::Automatic, parent), m_overlay(std::move(overlay)),
      m_stripWidth(stripWidth)
{
    setObjectName(QStringLiteral("sourcePicker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(30);
    layout->addStretch(1);
    auto *header = new PickerHeader(m_overlay.prompt, this);
    layout->addWidget(header, 0, Qt::AlignHCenter);

    m_area = new StripArea(this);
    m_area->setObjectName(QStringLiteral("pickerStripArea"));
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setAttribute(Qt::WA_TranslucentBackground);
    m_area->viewport()->setAutoFillBackground(false);
    m_area->setStyleSheet(QStringLiteral("background: transparent;"));
    m_strip = new CardStrip(cardSpacing(m_overlay.kind), m_stripWidth, nullptr);
    buildCards();
    m_area->setWidget(m_strip);
    m_area->setWidgetResizable(false);
    const int visibleWidth = std::min(m_strip->width(), int(std::floor(m_stripWidth)));
    m_area->setFixedSize(std::min(visibleWidth, screenFrame.width() - 80), m_strip->height());
    layout->addWidget(m_area, 0, Qt::AlignHCenter);

    m_cancel = new CancelLine([this] { cancel(); }, this);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

qreal SourcePickerOverlayView::cardSpacing(SourcePickerKind kind)
{
    return kind == SourcePickerKind::Display ? 30 : 22;
}

void SourcePickerOverlayView::buildCards()
{
    const QString verb = m_overlay.verb;
    switch (m_overlay.kind) {
    case SourcePickerKind::Display:
        for (const ScreenDisplay &display : std::as_const(m_overlay.displays)) {
            auto *card =
                new MonitorCard(SourcePickerText::displayName(display, QGuiApplication::screens()),
                                SourcePickerText::resolution(display), display.isPrimary,
                                SourcePickerText::aspectRatio(display), verb, m_strip);
            card->action = [this, display] {
                if (m_overlay.onDisplay)
                    m_overlay.onDisplay(display);
            };
            m_cards.append(card);
        }
        break;
    case SourcePickerKind::Window:
        for (const ScreenWindow &window : std::as_const(m_overlay.windows)) {
            const QIcon icon =
                window.owningApplication ? applicationIcon(*window.owningApplication) : QIcon();
            auto *card = new PickerWindowCard(icon, SourcePickerText::windowBarTitle(window),
                                              SourcePickerText::windowHeadline(window),
                                              SourcePickerText::windowMeta(window), verb,
                                              QStringLiteral("window"), m_strip);
            card->action = [this, window] {
                if (m_overlay.onWindow)
                    m_overlay.onWindow(window);
            };
            m_cards.append(card);
        }
        break;
    case SourcePickerKind::Application:
        for (const PickerApp &entry : std::as_const(m_overlay.apps)) {
            auto *card = new PickerWindowCard(applicationIcon(entry.app), entry.app.applicationName,
                                              entry.app.applicationName,
                                              SourcePickerText::applicationMeta(entry.windowCount),
                                              verb, QStringLiteral("app"), m_strip);
            const ScreenApplication app = entry.app;
            card->action = [this, app] {
                if (m_overlay.onApplication)
                    m_overlay.onApplication(app);
            };
            m_cards.append(card);
        }
        break;
    }
    static_cast<CardStrip *>(m_strip)->setCards(m_cards);
}

std::optional<qsizetype> SourcePickerOverlayView::highlighted() const
{
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (m_cards.at(i)->isHovered())
            return i;
    }
    return std::nullopt;
}

void SourcePickerOverlayView::moveHighlight(int step)
{
    if (m_cards.isEmpty())
        return;
    const std::optional<qsizetype> current = highlighted();
    const qsizetype count = m_cards.size();
    const qsizetype next =
        current ? ((*current + step) % count + count) % count : (step > 0 ? 0 : count - 1);
    for (qsizetype i = 0; i < count; ++i)
        m_cards.at(i)->setHovered(i == next);
    m_area->ensureWidgetVisible(m_cards.at(next), int(stripPadX), 0);
}

void SourcePickerOverlayView::cancel()
{
    if (m_overlay.onCancel)
        m_overlay.onCancel();
}

void SourcePickerOverlayView::paintEvent(QPaintEvent *event)
{
    OverlayWindow::paintEvent(event);
    QPainter painter(this);
    QColor dim = pickerBackdropColor();
    dim.setAlpha(int(0.58 * 255 + 0.5));
    painter.fillRect(rect(), dim);
}

void SourcePickerOverlayView::mousePressEvent(QMouseEvent *event)
{
    // Only the backdrop and what lets clicks through get here.
    if (event->button() == Qt::LeftButton)
        cancel();
}

void SourcePickerOverlayView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        cancel();
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_Tab:
        moveHighlight(1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Backtab:
        moveHighlight(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (const std::optional<qsizetype> index = highlighted();
            index && m_cards.at(*index)->action)
            m_cards.at(*index)->action();
        return;
    default:
        OverlayWindow::keyPressEvent(event);
    }
}
