#include "capture/CaptureMenuView.h"

#include "capture/CaptureCoordinator.h"
#include "capture/CaptureHotkeyManager.h"
#include "ui/ElidedLabel.h"
#include "ui/HoverCursor.h"
#include "ui/OV.h"
#include "ui/OrveloType.h"
#include "ui/RXIcon.h"
#include "ui/SketchRect.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

constexpr qreal buttonGlyphSize = 14;
constexpr qreal hintSize = 11;
constexpr qreal spacing = 6;

QFont hintFont()
{
    return OrveloType::face(OrveloFace::CutiveMono, hintSize);
}

// A small indeterminate progress indicator: an arc that turns while it is shown.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(14, 14);
        m_timer.setInterval(80);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaled to 0.6 of the regular small indicator, as the row is a caption line.
        const QRectF ring = QRectF(rect()).adjusted(3, 3, -3, -3);
        painter.setPen(QPen(palette().color(QPalette::PlaceholderText), 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(ring, -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

QWidget *statusRow(QWidget *parent, QWidget *lead, QLabel *label, int gap)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 4);
    layout->setSpacing(gap);
    layout->addWidget(lead);
    label->setFont(OrveloType::system(10));
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

CaptureMenuButton::CaptureMenuButton(const QString &title, RX icon, OVButtonKind kind, QWidget *parent)
    : QAbstractButton(parent), m_style{kind, false, false}, m_icon(icon)
{
    setText(title);
    setFont(m_style.labelFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    clickableCursor(this);
}

void CaptureMenuButton::setShortcutHint(const QString &hint)
{
    if (hint == m_hint)
        return;
    m_hint = hint;
    updateGeometry();
    update();
}

QSize CaptureMenuButton::sizeHint() const
{
    const QSizeF glyph = RXIcon::glyphSize(m_icon.rawValue(), buttonGlyphSize);
    const QFontMetricsF title(font());
    qreal width = glyph.width() + spacing + title.horizontalAdvance(text());
    qreal height = std::max(glyph.height(), title.height());
    if (!m_hint.isEmpty()) {
        const QFontMetricsF hint(hintFont());
        width += spacing + hint.horizontalAdvance(m_hint);
        height = std::max(height, hint.height());
    }
    const QMarginsF padding = m_style.padding();
    return QSize(int(std::ceil(width + padding.left() + padding.right())),
                 int(std::ceil(height + padding.top() + padding.bottom())));
}

void CaptureMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF bounds = rect();
    const QPainterPath outline = SketchRect(OVButtonStyle::cornerRadius).path(bounds);
    painter.fillPath(outline, (isDown() ? m_style.pressedFill() : m_style.fill()).resolved(this));
    const QColor border = m_style.border().resolved(this);
    if (border.alpha() > 0) {
        painter.save();
        painter.setClipPath(outline);
        painter.strokePath(outline, QPen(border, OVButtonStyle::borderWidth));
        painter.restore();
    }

    const QMarginsF padding = m_style.padding();
    const QRectF content = bounds.marginsRemoved(padding);
    qreal x = content.left();
    const QSizeF glyph = RXIcon::glyphSize(m_icon.rawValue(), buttonGlyphSize);
    const QColor iconColor = m_style.kind == OVButtonKind::primary ? QColor(Qt::white) : OV::ink.resolved(this);
    RXIcon::paintGlyph(painter, QRectF(x, content.center().y() - glyph.height() / 2, glyph.width(), glyph.height()),
                       m_icon.rawValue(), buttonGlyphSize, iconColor);
    x += glyph.width() + spacing;

    painter.setFont(font());
    painter.setPen(m_style.labelColor().resolved(this));
    const qreal titleWidth = QFontMetricsF(font()).horizontalAdvance(text());
    painter.drawText(QRectF(x, content.top(), titleWidth + 1, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    x += titleWidth + spacing;

    if (!m_hint.isEmpty()) {
        painter.setFont(hintFont());
        painter.setOpacity(painter.opacity() * 0.7);
        painter.drawText(QRectF(x, content.top(), content.right() - x + 1, content.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, m_hint);
    }
}

CaptureMenuView::CaptureMenuView(CaptureCoordinator &coordinator, const HotkeyBindingTable *hotkeys,
                                 CaptureMenuActions actions, QWidget *parent)
    : QWidget(parent), m_coordinator(coordinator), m_hotkeys(hotkeys), m_actions(std::move(actions))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(10);
    struct Entry
    {
        const char *title;
        RX icon;
        OVButtonKind kind;
        std::optional<HotkeyAction> shortcut;
        std::function<void()> CaptureMenuActions::*action;
    };
    const Entry entries[] = {
        {"Screen", RX::fullscreen, OVButtonKind::primary, HotkeyAction::CaptureFullScreen,
         &CaptureMenuActions::captureScreen},
        {"Region", RX::crop, OVButtonKind::normal, HotkeyAction::CaptureRegion, &CaptureMenuActions::captureRegion},
        {"Window", RX::window, OVButtonKind::normal, HotkeyAction::CaptureWindow, &CaptureMenuActions::captureWindow},
        {"App", RX::computer, OVButtonKind::normal, std::nullopt, &CaptureMenuActions::captureApplication},
    };
    for (const Entry &entry : entries) {
        auto *button = new CaptureMenuButton(QString::fromUtf8(entry.title), entry.icon, entry.kind, this);
        const std::function<void()> action = m_actions.*entry.action;
        if (action)
            connect(button, &QAbstractButton::clicked, this, [action] { action(); });
        m_buttons.append(button);
        m_buttonActions.append(entry.shortcut);
        buttonRow->addWidget(button);
    }
    buttonRow->addStretch();
    column->addLayout(buttonRow);

    m_progressLabel = new QLabel(this);
    m_progressRow = statusRow(this, new Spinner(this), m_progressLabel, 6);
    column->addWidget(m_progressRow);

    auto *warning = new RXIcon(RX::errorWarning, 11, OV::orange, this);
    // A long path gives way in its middle, between the reason and the file name.
    m_errorLabel = new ElidedLabel(this, Qt::ElideMiddle);
    m_errorRow = statusRow(this, warning, m_errorLabel, 4);
    column->addWidget(m_errorRow);

    connect(&coordinator, &CaptureCoordinator::isCapturingChanged, this, &CaptureMenuView::refresh);
    connect(&coordinator, &CaptureCoordinator::isReadingPixelsChanged, this, &CaptureMenuView::refresh);
    connect(&coordinator, &CaptureCoordinator::countdownRemainingChanged, this, &CaptureMenuView::refresh);
    connect(&coordinator, &CaptureCoordinator::errorMessageChanged, this, &CaptureMenuView::refresh);
    refresh();
}

QString CaptureMenuView::progressText(std::optional<int> countdownRemaining)
{
    return countdownRemaining ? QStringLiteral("Waiting…") : QStringLiteral("Capturing…");
}

QString CaptureMenuView::errorLine(const QString &message)
{
    // "Could not write <path>: <reason>" puts the reason last, where a narrow row
    // would lose it; the user needs the reason more than the folder.
    const qsizetype split = message.lastIndexOf(QLatin1String(": "));
    if (split <= 0)
        return message;
    const QString what = message.left(split);
    const QString reason = message.mid(split + 2).trimmed();
    if (reason.isEmpty() || !what.contains(u'/') || reason.contains(u'/'))
        return message;
    return reason + QStringLiteral(" — ") + what;
}

void CaptureMenuView::refresh()
{
    // While the pixels are read the menu looks idle: it may be in the picture.
    const bool capturing = m_coordinator.isCapturing() && !m_coordinator.isReadingPixels();
    const CaptureMenuActions &actions = m_actions;
    const bool available[] = {bool(actions.captureScreen), bool(actions.captureRegion), bool(actions.captureWindow),
                              bool(actions.captureApplication)};
    for (int i = 0; i < m_buttons.size(); ++i) {
        CaptureMenuButton *button = m_buttons[i];
        button->setEnabled(!capturing && available[i]);
        const std::optional<HotkeyAction> action = m_buttonActions[i];
        button->setShortcutHint(action && m_hotkeys
                                    ? CaptureHotkeyManager::displayString(m_hotkeys->combo(*action))
                                    : QString());
    }
    m_progressRow->setVisible(capturing);
    m_progressLabel->setText(progressText(m_coordinator.countdownRemaining()));
    const std::optional<QString> error = m_coordinator.errorMessage();
    m_errorRow->setVisible(error.has_value());
    m_errorLabel->setText(error ? errorLine(*error) : QString());
    m_errorLabel->setToolTip(error.value_or(QString()));
}

void CaptureMenuView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}
