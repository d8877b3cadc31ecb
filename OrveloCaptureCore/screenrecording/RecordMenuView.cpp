#include "screenrecording/RecordMenuView.h"

#include "capture/CaptureHotkeyManager.h"
#include "capture/CaptureMenuView.h"
#include "screenrecording/RecordingControls.h"
#include "ui/ElidedLabel.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <QBoxLayout>
#include <QFontDatabase>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>

#include <functional>


namespace {

constexpr qreal toggleGlyphSize = 12;
constexpr int framedSide = 22;
constexpr qreal plateRadius = 5;
constexpr qreal calloutSize = 12;
constexpr qreal caption2Size = 10;

OVDynamicColor withAlpha(OVDynamicColor colour, qreal alpha)
{
    QColor light = colour.light();
    QColor dark = colour.dark();
    light.setAlphaF(float(alpha));
    dark.setAlphaF(float(alpha));
    return OVDynamicColor(light, dark);
}

constexpr OVDynamicColor whiteGlyph{QColor(255, 255, 255), QColor(255, 255, 255)};

// A filled circle of a colour that follows the state.
class LiveDot final : public QWidget
{
public:
    explicit LiveDot(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(RecordMenuView::dotDiameter, RecordMenuView::dotDiameter);
    }

    OVDynamicColor colour = RecordMenuView::recordingRed;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour.resolved(this));
        painter.drawEllipse(QRectF(rect()));
    }
};

QHBoxLayout *rowLayout(QWidget *row, int spacing, int bottom)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, bottom);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

RecordGlyphButton::RecordGlyphButton(RX icon, qreal size, OVDynamicColor colour, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_size(size), m_colour(colour)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clickableCursor(this);
}

QColor RecordGlyphButton::currentColor() const
{
    return m_colour.resolved(this);
}

void RecordGlyphButton::setLook(RX icon, OVDynamicColor colour, const QString &help)
{
    m_icon = icon;
    m_colour = colour;
    setToolTip(help);
    setAccessibleName(help);
    updateGeometry();
    update();
}

void RecordGlyphButton::setPlate(OVDynamicColor fill, int side)
{
    m_plate = fill;
    m_plateSide = side;
    updateGeometry();
    update();
}

QSize RecordGlyphButton::sizeHint() const
{
    const QSize glyph = RXIcon::glyphSize(m_icon.rawValue(), m_size).toSize();
    return m_plate ? glyph.expandedTo(QSize(m_plateSide, m_plateSide)) : glyph;
}

void RecordGlyphButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.6);
    if (m_plate)
        painter.fillPath(SketchRect(plateRadius).path(QRectF(rect())), m_plate->resolved(this));
    RXIcon::paintGlyph(painter, QRectF(rect()), m_icon.rawValue(), m_size, currentColor());
}

RecordMenuView::RecordMenuView(RecordingControls &controls, const HotkeyBindingTable *hotkeys, QWidget *parent)
    : QWidget(parent), m_controls(&controls), m_hotkeys(hotkeys)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    QPointer<RecordingControls> weak = m_controls;
    const auto run = [weak](QCoro::Task<> (RecordingControls::*operation)()) {
        return [weak, operation] {
            if (weak)
                runDetached((weak.data()->*operation)());
        };
    };

    m_startRow = new QWidget(this);
    auto *startLayout = new QHBoxLayout(m_startRow);
    startLayout->setContentsMargins(0, 0, 0, 0);
    startLayout->setSpacing(10);
    struct Entry
    {
        const char *title;
        RX icon;
        OVButtonKind kind;
        QCoro::Task<> (RecordingControls::*operation)();
    };
    const Entry entries[] = {
        {"Screen", RX::computer, OVButtonKind::primary, &RecordingControls::pickAndRecordScreen},
        {"Region", RX::crop, OVButtonKind::normal, &RecordingControls::startRegionRecording},
        {"Window", RX::window, OVButtonKind::normal, &RecordingControls::pickAndRecordWindow},
        {"App", RX::computer, OVButtonKind::normal, &RecordingControls::pickAndRecordApplication},
    };
    for (const Entry &entry : entries) {
        auto *button = new CaptureMenuButton(QString::fromUtf8(entry.title), entry.icon, entry.kind, m_startRow);
        connect(button, &QAbstractButton::clicked, this, run(entry.operation));
        m_startButtons.append(button);
        startLayout->addWidget(button);
    }
    startLayout->addStretch();
    column->addWidget(m_startRow);

    m_liveRow = new QWidget(this);
    QHBoxLayout *live = rowLayout(m_liveRow, 8, 8);
    m_dot = new LiveDot(m_liveRow);
    live->addWidget(m_dot);
    m_elapsed = new QLabel(m_liveRow);
    m_elapsed->setFont(OrveloType::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), calloutSize));
    m_elapsed->setTextFormat(Qt::PlainText);
    live->addWidget(m_elapsed);
    m_paused = new QLabel(QStringLiteral("PAUSED"), m_liveRow);
    m_paused->setFont(OrveloType::system(caption2Size));
    m_paused->setForegroundRole(QPalette::PlaceholderText);
    live->addWidget(m_paused);
    live->addStretch();

    m_microphone = new RecordGlyphButton(RX::mic, toggleGlyphSize, OV::ink, m_liveRow);
    connect(m_microphone, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->toggleMicMute();
    });
    live->addWidget(m_microphone);
    m_systemAudio = new RecordGlyphButton(RX::volumeUp, toggleGlyphSize, OV::ink, m_liveRow);
    connect(m_systemAudio, &QAbstractButton::clicked, this, [weak] {
        if (weak)
            weak->toggleSystemAudioMute();
    });
    live->addWidget(m_systemAudio);

    m_pause = new RecordGlyphButton(RX::pauseFill, toggleGlyphSize, OV::ink, m_liveRow);
    m_pause->setPlate(withAlpha(OV::ink, 0.1), framedSide);
    // Pause or resume as the recording stands at the click, not as the row last drew it.
    connect(m_pause, &QAbstractButton::clicked, this, [weak] {
        if (!weak)
            return;
        if (weak->status().state == RecordingState::paused)
            weak->resumeRecording();
        else
            weak->pauseRecording();
    });
    live->addWidget(m_pause);
    m_stop = new RecordGlyphButton(RX::stopFill, toggleGlyphSize, whiteGlyph, m_liveRow);
    m_stop->setPlate(withAlpha(recordingRed, 0.85), framedSide);
    m_stop->setLook(RX::stopFill, whiteGlyph, QStringLiteral("Stop Recording"));
    connect(m_stop, &QAbstractButton::clicked, this, run(&RecordingControls::stopRecording));
    live->addWidget(m_stop);
    column->addWidget(m_liveRow);

    m_errorRow = new QWidget(this);
    QHBoxLayout *error = rowLayout(m_errorRow, 4, 4);
    error->addWidget(new RXIcon(RX::errorWarning, 11, OV::orange, m_errorRow));
    m_errorLabel = new ElidedLabel(m_errorRow, Qt::ElideRight);
    m_errorLabel->setFont(OrveloType::system(caption2Size));
    m_errorLabel->setForegroundRole(QPalette::PlaceholderText);
    error->addWidget(m_errorLabel, 1);
    column->addWidget(m_errorRow);
    // The rows keep their natural height in a taller host.
    column->addStretch();

    connect(&controls, &RecordingControls::statusChanged, this, &RecordMenuView::refresh);
    refresh();
}

QColor RecordMenuView::dotColor() const
{
    return static_cast<LiveDot *>(m_dot)->colour.resolved(m_dot);
}

void RecordMenuView::refresh()
{
    const HotkeyAction shortcuts[] = {HotkeyAction::RecordScreen, HotkeyAction::RecordRegion,
                                      HotkeyAction::RecordApplication};
    // "Window" has no global shortcut of its own.
    CaptureMenuButton *withShortcut[] = {m_startButtons[0], m_startButtons[1], m_startButtons[3]};
    for (int i = 0; i < 3; ++i)
        withShortcut[i]->setShortcutHint(
            m_hotkeys ? CaptureHotkeyManager::displayString(m_hotkeys->combo(shortcuts[i])) : QString());
    m_startButtons[2]->setShortcutHint(QString());

    if (!m_controls)
        return;
    const RecordingStatus status = m_controls->status();
    const bool paused = status.state == RecordingState::paused;
    const bool live = paused || status.state == RecordingState::recording;
    const bool video = status.recordMode == RecordMode::video;

    m_startRow->setVisible(!live);
    m_liveRow->setVisible(live);

    auto *dot = static_cast<LiveDot *>(m_dot);
    dot->colour = paused ? pausedYellow : recordingRed;
    dot->update();
    m_elapsed->setText(elapsedText(status.elapsedSeconds));
    m_paused->setVisible(paused);

    m_microphone->setVisible(video && status.capturesMicrophone);
    if (status.isMicMuted)
        m_microphone->setLook(RX::micOff, recordingRed, QStringLiteral("Unmute Microphone"));
    else
        m_microphone->setLook(RX::mic, OV::ink, QStringLiteral("Mute Microphone"));
    m_systemAudio->setVisible(video && status.capturesSystemAudio);
    if (status.isSystemAudioMuted)
        m_systemAudio->setLook(RX::volumeMute, recordingRed, QStringLiteral("Unmute System Audio"));
    else
        m_systemAudio->setLook(RX::volumeUp, OV::ink, QStringLiteral("Mute System Audio"));
    if (paused)
        m_pause->setLook(RX::play, OV::ink, QStringLiteral("Resume Recording"));
    else
        m_pause->setLook(RX::pauseFill, OV::ink, QStringLiteral("Pause Recording"));

    m_errorRow->setVisible(status.errorMessage.has_value());
    m_errorLabel->setText(status.errorMessage.value_or(QString()));
}

void RecordMenuView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}
