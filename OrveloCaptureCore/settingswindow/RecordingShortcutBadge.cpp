#include "settingswindow/RecordingShortcutBadge.h"

#include "capture/CaptureHotkeyManager.h"
#include "capture/HotkeyNotifications.h"
#include "foundation/NotificationCenter.h"
#include "settingswindow/ShortcutBadgeRecorder.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <cmath>
#include <optional>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

namespace {

constexpr qreal faceRadius = 8;
constexpr qreal faceTextSize = 12;
constexpr qreal faceVerticalPadding = 3;

QString recordingText()
{
    return QStringLiteral("Press keys…");
}

// A borderless button of one glyph.
class PlainGlyphButton : public QAbstractButton
{
public:
    PlainGlyphButton(RX glyph, qreal size, OVDynamicColor color, QWidget *parent)
        : QAbstractButton(parent), m_glyph(glyph), m_size(size), m_color(color)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
        clickableCursor(this);
    }

    QSize sizeHint() const override
    {
        const QSizeF glyph = RXIcon::glyphSize(m_glyph.rawValue(), m_size);
        return QSize(int(std::ceil(glyph.width())), int(std::ceil(glyph.height())));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = m_color.resolved(this);
        if (isDown())
            color.setAlphaF(color.alphaF() * 0.6f);
        RXIcon::paintGlyph(painter, rect(), m_glyph.rawValue(), m_size, color);
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
            painter.setPen(QPen(OV::sky.resolved(this), 1.5));
            painter.drawPath(SketchRect(3).path(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75)));
        }
    }

private:
    RX m_glyph;
    qreal m_size;
    OVDynamicColor m_color;
};

} // namespace

// The badge: the face of the shown combination, or of the recording, in a rounded
// outline that clips it.
class RecordingShortcutBadge::Face : public QAbstractButton
{
public:
    struct Look
    {
        QString text;
        QFont font;
        OVDynamicColor textColor;
        std::optional<OVDynamicColor> fill;
        OVDynamicColor outline;
        qreal outlineWidth;
        qreal horizontalPadding;
    };

    explicit Face(QWidget *parent)
        : QAbstractButton(parent), m_look{QString(), QFont(), OV::ink, std::nullopt, OV::line, 2, 9}
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
        clickableCursor(this);
    }

    void setLook(Look look)
    {
        m_look = std::move(look);
        setText(m_look.text);
        setAccessibleName(m_look.text);
        // The row aligns its label on this font's baseline.
        setFont(m_look.font);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(m_look.font);
        return QSize(
            int(std::ceil(metrics.horizontalAdvance(m_look.text) + 2 * m_look.horizontalPadding)),
            int(std::ceil(metrics.height() + 2 * faceVerticalPadding)));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override
    {
        if (isAppearanceRefreshEvent(event))
            update();
        return QAbstractButton::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = rect();
        const QPainterPath shape = SketchRect(faceRadius).path(bounds);
        painter.setClipPath(shape);
        if (m_look.fill)
            painter.fillPath(shape, m_look.fill->resolved(this));
        // Centred on the clipping outline, so its inner half shows.
        painter.strokePath(shape, QPen(m_look.outline.resolved(this), m_look.outlineWidth));
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange))
            painter.strokePath(shape, QPen(OV::sky.resolved(this), 3));
        painter.setFont(m_look.font);
        QColor textColor = m_look.textColor.resolved(this);
        if (isDown())
            textColor.setAlphaF(textColor.alphaF() * 0.6f);
        painter.setPen(textColor);
        painter.drawText(bounds.adjusted(m_look.horizontalPadding, faceVerticalPadding,
                                         -m_look.horizontalPadding, -faceVerticalPadding),
                         Qt::AlignCenter, m_look.text);
    }

private:
    Look m_look;
};

RecordingShortcutBadge::RecordingShortcutBadge(HotkeyAction action, UserDefaults &defaults,
                                               NotificationCenter &notifications, QWidget *parent)
    : QWidget(parent), m_action(action), m_defaults(defaults), m_notifications(notifications),
      m_combo(CaptureHotkeyManager::combo(defaults, action)),
      m_recorder(new ShortcutBadgeRecorder(this))
{
    const QString raw = action.rawValue();
    setObjectName(QStringLiteral("shortcut-") + raw);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);

    m_face = new Face(this);
    m_face->setObjectName(QStringLiteral("badge-") + raw);
    connect(m_face, &QAbstractButton::clicked, this, &RecordingShortcutBadge::toggle);
    row->addWidget(m_face, 0, Qt::AlignVCenter);

    m_reset = new PlainGlyphButton(RX::arrowGoBack, 12, OV::inkFaint, this);
    m_reset->setObjectName(QStringLiteral("reset-") + raw);
    m_reset->setToolTip(QStringLiteral("Reset to default (") +
                        CaptureHotkeyManager::displayString(action.defaultCombo()) + u')');
    connect(m_reset, &QAbstractButton::clicked, this, &RecordingShortcutBadge::resetToDefault);
    row->addWidget(m_reset, 0, Qt::AlignVCenter);

    m_clear = new PlainGlyphButton(RX::closeFill, 11, OV::inkFaint, this);
    m_clear->setObjectName(QStringLiteral("clear-") + raw);
    m_clear->setToolTip(QStringLiteral("Clear shortcut"));
    connect(m_clear, &QAbstractButton::clicked, this, &RecordingShortcutBadge::clear);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);

    m_clashMark = new RXIcon(RX::errorWarningFill, 11, OV::amber, this);
    m_clashMark->setObjectName(QStringLiteral("clash-") + raw);
    row->addWidget(m_clashMark, 0, Qt::AlignVCenter);
    row->addStretch(1);

    notifications.observe(HotkeyNotifications::hotkeyBindingsChanged, this,
                          [this](const QVariantMap &) {
                              m_combo = CaptureHotkeyManager::combo(m_defaults, m_action);
                              refreshClash();
                          });
    refreshClash();
}

RecordingShortcutBadge::~RecordingShortcutBadge()
{
    // Before the members its handlers use go away.
    m_recorder->stop();
}

QAbstractButton *RecordingShortcutBadge::badgeButton() const
{
    return m_face;
}

QAbstractButton *RecordingShortcutBadge::resetButton() const
{
    return m_reset;
}

QAbstractButton *RecordingShortcutBadge::clearButton() const
{
    return m_clear;
}

QWidget *RecordingShortcutBadge::clashMark() const
{
    return m_clashMark;
}

void RecordingShortcutBadge::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshClash();
}

void RecordingShortcutBadge::hideEvent(QHideEvent *event)
{
    m_recorder->stop();
    setRecording(false);
    QWidget::hideEvent(event);
}

void RecordingShortcutBadge::toggle()
{
    if (m_recording) {
        m_recorder->stop();
        setRecording(false);
        return;
    }
    setRecording(true);
    m_recorder->start(
        [this](const HotkeyCombo &combo) {
            setRecording(false);
            store(combo);
        },
        [this] { setRecording(false); });
}

void RecordingShortcutBadge::clear()
{
    // The unbound value is stored rather than removed, so that the action stays
    // unbound instead of falling back to its default.
    store(HotkeyCombo::unbound());
}

void RecordingShortcutBadge::resetToDefault()
{
    store(m_action.defaultCombo());
}

void RecordingShortcutBadge::store(const HotkeyCombo &combo)
{
    m_combo = combo;
    CaptureHotkeyManager::setCombo(m_defaults, m_notifications, combo, m_action);
    refreshClash();
}

void RecordingShortcutBadge::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    refreshRow();
}

void RecordingShortcutBadge::refreshClash()
{
    m_clash = m_combo.isBound() &&
              !CaptureHotkeyManager::clashingActions(m_defaults, m_combo, m_action).isEmpty();
    refreshRow();
}

void RecordingShortcutBadge::refreshRow()
{
    const qreal outlineWide = 2;
    const qreal outlineThin = 1.5;
    const QFont poppins = OrveloType::face(OrveloFace::PoppinsRegular, faceTextSize);
    if (m_recording) {
        m_face->setLook({recordingText(), poppins, OV::sky, std::nullopt, OV::sky, outlineWide, 9});
    } else if (!m_combo.isBound()) {
        m_face->setLook({QStringLiteral("Record shortcut"), poppins, OV::inkSoft, std::nullopt,
                         OV::line, outlineWide, 9});
    } else {
        const OVDynamicColor ink = m_clash ? OV::amber : OV::ink;
        const OVDynamicColor outline = m_clash ? OV::amber : OV::lineSoft;
        m_face->setLook({CaptureHotkeyManager::displayString(m_combo),
                         OrveloType::face(OrveloFace::CutiveMono, faceTextSize), ink, OV::surface2,
                         outline, outlineThin, 8});
    }
    m_face->setToolTip(m_recording ? QStringLiteral("Press a key combo (Esc to cancel)")
                                   : QStringLiteral("Click to record a shortcut"));

    const HotkeyCombo fallback = m_action.defaultCombo();
    m_reset->setVisible(fallback.isBound() && (m_recording || m_combo != fallback));
    m_clear->setVisible(m_combo.isBound() && !m_recording);
    m_clashMark->setVisible(m_clash);
    if (m_clash) {
        QStringList labels;
        for (HotkeyAction other :
             CaptureHotkeyManager::clashingActions(m_defaults, m_combo, m_action))
            labels.append(other.label());
        m_clashMark->setToolTip(QStringLiteral("Also bound to: ") +
                                labels.join(QStringLiteral(", ")));
    } else {
        m_clashMark->setToolTip(QString());
    }
}
