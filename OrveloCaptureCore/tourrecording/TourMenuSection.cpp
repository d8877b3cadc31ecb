#include "tourrecording/TourMenuSection.h"

#include "tourrecording/TourRecordingController.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SystemSymbol.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QFont callout()
{
    return OrveloType::system(12);
}

QColor secondaryText(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

QLabel *symbolLabel(SystemSymbol symbol, qreal size, QWidget *parent)
{
    auto *label = new QLabel(systemSymbolText(symbol), parent);
    label->setFont(OrveloType::face(OrveloFace::RemixIcon, size));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The symbol as a button icon, drawn in `color` at the device's pixel ratio.
QIcon symbolIcon(SystemSymbol symbol, qreal size, const QColor &color, qreal ratio)
{
    const QSizeF glyph = RXIcon::glyphSize(systemSymbolText(symbol), size);
    const QSize logical(qCeil(glyph.width()), qCeil(glyph.height()));
    QPixmap pixmap(logical * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    RXIcon::paintGlyph(painter, QRectF(QPointF(), QSizeF(logical)), systemSymbolText(symbol), size,
                       color);
    painter.end();
    return QIcon(pixmap);
}

// One idle row: a plain button with no chrome of its own whose whole area, empty part
// included, takes the click.
class MenuRow : public QAbstractButton
{
public:
    static constexpr int symbolFrame = 16;
    static constexpr int spacing = 8;
    static constexpr QMargins padding{24, 6, 24, 6};

    MenuRow(SystemSymbol symbol, const QString &text, QWidget *parent)
        : QAbstractButton(parent), m_symbol(symbol)
    {
        setText(text);
        setFont(callout());
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        clickableCursor(this);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const QSizeF glyph = RXIcon::glyphSize(systemSymbolText(m_symbol), font().pointSizeF());
        const int height = qMax(metrics.height(), qCeil(glyph.height()));
        return {padding.left() + symbolFrame + spacing + metrics.horizontalAdvance(text()) +
                    padding.right(),
                padding.top() + height + padding.bottom()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // The hit area is the whole rectangle, not only what is drawn.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        if (isEnabled() && (underMouse() || isDown())) {
            QColor hover = OV::hover.resolved(this);
            painter.fillRect(rect(), hover);
        }
        const QColor ink = palette().color(group, QPalette::WindowText);
        const QRect content = rect().marginsRemoved(padding);
        const QRect symbolArea(content.left(), content.top(), symbolFrame, content.height());
        RXIcon::paintGlyph(painter, QRectF(symbolArea), systemSymbolText(m_symbol),
                           font().pointSizeF(), ink);
        painter.setPen(ink);
        painter.setFont(font());
        const QRect textArea = content.adjusted(symbolFrame + spacing, 0, 0, 0);
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    SystemSymbol m_symbol;
};

} // namespace

namespace tourmenu {

// The recording's orange dot, 7 × 7, dimmed while the recording is paused.
class StatusDot : public QWidget
{
public:
    static constexpr int diameter = 7;

    explicit StatusDot(QWidget *parent) : QWidget(parent) { setFixedSize(diameter, diameter); }

    void setOpacity(qreal opacity)
    {
        if (qFuzzyCompare(opacity, m_opacity))
            return;
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_opacity);
        painter.setPen(Qt::NoPen);
        painter.setBrush(OV::orange.resolved(this));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    qreal m_opacity = 1;
};

} // namespace tourmenu

TourMenuSection::TourMenuSection(TourRecordingController &controller,
                                 std::function<void()> onEditTour, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_onEditTour(std::move(onEditTour))
{
    setObjectName(QStringLiteral("tourMenuSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 16, 4);
    QLabel *headerSymbol = symbolLabel(SystemSymbol::listBulletClipboard,
                                       OrveloType::designSize(OrveloType::caption()), this);
    auto *headerText = new QLabel(QStringLiteral("SOP"), this);
    QFont caption2 = OrveloType::system(10);
    caption2.setWeight(QFont::DemiBold);
    headerText->setFont(caption2);
    for (QLabel *label : {headerSymbol, headerText}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondaryText(this));
        label->setPalette(palette);
    }
    header->addWidget(headerSymbol, 0, Qt::AlignVCenter);
    header->addWidget(headerText, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);

    // Recording (running or paused).
    m_recordingBody = new QWidget(this);
    m_recordingBody->setObjectName(QStringLiteral("recordingBody"));
    auto *recording = new QHBoxLayout(m_recordingBody);
    recording->setContentsMargins(16, 0, 16, 8);
    recording->setSpacing(10);
    m_dot = new tourmenu::StatusDot(m_recordingBody);
    m_dot->setObjectName(QStringLiteral("statusDot"));
    recording->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_status = new QLabel(m_recordingBody);
    m_status->setObjectName(QStringLiteral("statusText"));
    m_status->setFont(callout());
    m_status->setTextFormat(Qt::PlainText);
    recording->addWidget(m_status, 0, Qt::AlignVCenter);
    recording->addStretch(1);

    const qreal ratio = devicePixelRatioF();
    // "&&": a single ampersand would mark a mnemonic and vanish from the label.
    auto *stop = new QPushButton(QStringLiteral("Stop && Save"), m_recordingBody);
    stop->setObjectName(QStringLiteral("stopAndSave"));
    stop->setFont(callout());
    QPalette tinted = stop->palette();
    const QColor orange = OV::orange.resolved(this);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        tinted.setColor(group, QPalette::Button, orange);
        tinted.setColor(group, QPalette::ButtonText, Qt::white);
    }
    stop->setPalette(tinted);
    stop->setIcon(symbolIcon(SystemSymbol::stopFill, 12, Qt::white, ratio));
    stop->setAutoDefault(false);
    clickableCursor(stop);
    connect(stop, &QPushButton::clicked, this,
            [this] { m_controller.postToHost(TourRecordingController::tourStop); });
    recording->addWidget(stop, 0, Qt::AlignVCenter);

    auto *cancel = new QPushButton(m_recordingBody);
    cancel->setObjectName(QStringLiteral("cancelRecording"));
    cancel->setIcon(
        symbolIcon(SystemSymbol::xmark, 12, cancel->palette().color(QPalette::ButtonText), ratio));
    cancel->setToolTip(QStringLiteral("Cancel recording"));
    cancel->setAccessibleName(QStringLiteral("Cancel recording"));
    cancel->setAutoDefault(false);
    clickableCursor(cancel);
    connect(cancel, &QPushButton::clicked, this,
            [this] { m_controller.postToHost(TourRecordingController::tourCancel); });
    recording->addWidget(cancel, 0, Qt::AlignVCenter);
    column->addWidget(m_recordingBody);

    // Idle, also while a start is still being armed.
    m_idleBody = new QWidget(this);
    m_idleBody->setObjectName(QStringLiteral("idleBody"));
    auto *idle = new QVBoxLayout(m_idleBody);
    idle->setContentsMargins(0, 0, 0, 4);
    idle->setSpacing(0);
    auto *record =
        new MenuRow(SystemSymbol::recordCircle, QStringLiteral("Record SOP"), m_idleBody);
    record->setObjectName(QStringLiteral("recordSOP"));
    connect(record, &QAbstractButton::clicked, this, [this] { m_controller.requestStart(); });
    idle->addWidget(record);
    auto *import = new MenuRow(SystemSymbol::squareAndArrowDownOnSquare,
                               QStringLiteral("Import from Orvelo"), m_idleBody);
    import->setObjectName(QStringLiteral("importFromOrvelo"));
    // The picker is given by the popover; a row that could only do nothing stays disabled.
    import->setEnabled(bool(m_onEditTour));
    connect(import, &QAbstractButton::clicked, this, [this] {
        if (m_onEditTour)
            m_onEditTour();
    });
    idle->addWidget(import);
    column->addWidget(m_idleBody);

    connect(&m_controller, &TourRecordingController::stateChanged, this, [this] { refresh(); });
    refresh();
}

TourMenuSection::~TourMenuSection() = default;

void TourMenuSection::refresh()
{
    const bool recording = m_controller.isRecording();
    const bool paused = recording && m_controller.isPaused();
    m_recordingBody->setVisible(recording);
    m_idleBody->setVisible(!recording);
    m_dot->setOpacity(paused ? pausedDotOpacity : 1.0);
    m_status->setText(paused ? QStringLiteral("SOP paused")
                             : QStringLiteral("Recording SOP\u2026"));
}
