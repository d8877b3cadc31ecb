#include "recording/KeystrokeDisplayWindow.h"

#include "foundation/Clock.h"
#include "platform/AccessibilityFocusWatcher.h"
#include "platform/X11KeyMap.h"
#include "platform/X11KeyPositions.h"
#include "platform/X11KeyTranslator.h"
#include "ui/LinuxWording.h"
#include "ui/OrveloType.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

Q_LOGGING_CATEGORY(lcKeystrokeDisplay, "com.orvelo.capture.KeystrokeDisplay")

namespace {

struct KeyLabel
{
    quint16 virtualKey;
    const char16_t *name;
};

// Keys named by a symbol or a short word; letters and digits are named by themselves.
constexpr KeyLabel keyLabels[] = {
    {36, u"↩"},    {48, u"⇥"},     {49, u"Space"}, {51, u"⌫"},  {53, u"⎋"},
    {123, u"←"},   {124, u"→"},    {125, u"↓"},    {126, u"↑"}, {115, u"Home"},
    {119, u"End"}, {116, u"PgUp"}, {121, u"PgDn"},
};

constexpr qreal textSize = 18;
constexpr qreal horizontalPadding = 16;
constexpr qreal verticalPadding = 6;
constexpr double capsuleAlpha = 0.75;

QFont captionFont()
{
    QFont font = OrveloType::sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), textSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

QPainterPath capsule(const QRectF &rect)
{
    QPainterPath path;
    const qreal radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

KeystrokeDisplayWindow::KeystrokeDisplayWindow(
    InputEventSource &input, Clock &clock, std::shared_ptr<AccessibilityFocusWatcher> accessibility,
    QWidget *parent)
    : ClickThroughWindow(parent), m_input(input), m_clock(clock),
      m_accessibility(std::move(accessibility)), m_keys(std::make_unique<X11KeyTranslator>())
{
    // Passwords must never reach a recording because nobody handed a watcher in.
    if (!m_accessibility) {
        m_accessibility = std::make_shared<AccessibilityFocusWatcher>();
        m_accessibility->start();
    }
    // Keys heard before the focus moved were meant for the field that had it.
    connect(m_accessibility.get(), &AccessibilityFocusWatcher::focusAboutToChange, this, [this] {
        if (m_listening)
            m_input.deliverPending();
    });
    setFixedSize(panelSize);
    place();
}

KeystrokeDisplayWindow::~KeystrokeDisplayWindow()
{
    m_input.unsubscribe(this);
    m_hold.request_stop();
    m_lifetime.request_stop();
}

void KeystrokeDisplayWindow::start()
{
    place();
    show();
    raise();
    if (m_listening)
        return;
    m_listening = true;
    if (!m_input.isRunning() && !m_input.start())
        qCWarning(lcKeystrokeDisplay) << "No input events: no keys will be shown";
    m_input.subscribe(this);
    if (!m_keys->start())
        qCWarning(lcKeystrokeDisplay) << "The keyboard's modifiers cannot be followed: keys show "
                                         "without them";
}

void KeystrokeDisplayWindow::stop()
{
    if (m_listening) {
        m_listening = false;
        m_input.unsubscribe(this);
        m_keys->stop();
    }
    hide();
}

void KeystrokeDisplayWindow::place()
{
    QScreen *screen = mainScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    move(available.x() + available.width() / 2 - panelSize.width() / 2,
         available.y() + available.height() - bottomMargin - panelSize.height());
}

void KeystrokeDisplayWindow::inputEvent(const InputEvent &event)
{
    switch (event.kind) {
    case InputEvent::Kind::KeyPress:
        handlePress(event.detail, event.isModifier);
        return;
    case InputEvent::Kind::KeyRelease:
        m_keys->release(event.detail);
        return;
    default:
        return;
    }
}

void KeystrokeDisplayWindow::handlePress(quint32 keycode, bool isModifier)
{
    // Every press goes through the translator, modifiers included, so that it knows
    // which ones are held when the next key goes down.
    const std::optional<TranslatedKey> key = m_keys->press(keycode);
    if (isModifier)
        return;
    if (m_accessibility->passwordFieldFocused())
        return;
    const std::optional<quint16> virtualKey = virtualKeyForX11Keycode(keycode);
    if (!virtualKey)
        return;
    quint64 modifiers = 0;
    if (key) {
        // Ctrl is Command, Alt is Option, Super is Control.
        if (key->shift)
            modifiers |= VirtualModifier::shift;
        if (key->control)
            modifiers |= VirtualModifier::command;
        if (key->alt)
            modifiers |= VirtualModifier::option;
        if (key->super)
            modifiers |= VirtualModifier::control;
    }
    append(keyDisplayString(*virtualKey, modifiers));
}

void KeystrokeDisplayWindow::append(const QString &text)
{
    m_entries.append({text, fadeSteps});
    if (m_entries.size() > maxEntries)
        m_entries.remove(0, m_entries.size() - maxEntries);
    captionChanged();

    // Each press restarts the wait; a fade already running goes on and takes this
    // entry with it.
    m_hold.request_stop();
    m_hold = std::stop_source();
    holdThenFade(m_clock, m_hold.get_token(), this);
}

QCoro::Task<> KeystrokeDisplayWindow::holdThenFade(Clock &clock, std::stop_token stop,
                                                   QPointer<KeystrokeDisplayWindow> window)
{
    const bool elapsed = co_await clock.sleep(holdTime, stop);
    if (!elapsed || stop.stop_requested() || !window)
        co_return;
    window->startFadeOut();
}

void KeystrokeDisplayWindow::startFadeOut()
{
    // A fade runs only while there are entries, at most a fade's length after the last
    // press, so it has always ended when a press's wait does: fades never overlap.
    if (m_entries.isEmpty())
        return;
    fadeOut(m_clock, m_lifetime.get_token(), this);
}

QCoro::Task<> KeystrokeDisplayWindow::fadeOut(Clock &clock, std::stop_token stop,
                                              QPointer<KeystrokeDisplayWindow> window)
{
    // Ticks are counted from the start, so their rounding to milliseconds never adds up.
    const auto started = clock.monotonicNow();
    for (int tick = 1;; ++tick) {
        const auto due = started + std::chrono::milliseconds(
                                       (tick * 1000 + fadeTicksPerSecond / 2) / fadeTicksPerSecond);
        const auto wait =
            std::max(std::chrono::milliseconds(0),
                     std::chrono::ceil<std::chrono::milliseconds>(due - clock.monotonicNow()));
        const bool elapsed = co_await clock.sleep(wait, stop);
        if (!elapsed || stop.stop_requested() || !window || !window->fadeStep())
            co_return;
    }
}

bool KeystrokeDisplayWindow::fadeStep()
{
    for (StoredEntry &entry : m_entries)
        --entry.level;
    m_entries.removeIf([](const StoredEntry &entry) { return entry.level <= 0; });
    captionChanged();
    return !m_entries.isEmpty();
}

QList<KeystrokeDisplayWindow::Entry> KeystrokeDisplayWindow::entries() const
{
    QList<Entry> entries;
    entries.reserve(m_entries.size());
    for (const StoredEntry &entry : m_entries)
        entries.append({entry.text, double(entry.level) / fadeSteps});
    return entries;
}

QString KeystrokeDisplayWindow::captionText() const
{
    QStringList texts;
    for (const StoredEntry &entry : m_entries)
        texts.append(entry.text);
    return texts.join(QStringLiteral("  "));
}

double KeystrokeDisplayWindow::captionOpacity() const
{
    if (m_entries.isEmpty())
        return 1.0;
    int highest = 0;
    for (const StoredEntry &entry : m_entries)
        highest = std::max(highest, entry.level);
    return double(highest) / fadeSteps;
}

QRectF KeystrokeDisplayWindow::captionRect() const
{
    if (m_entries.isEmpty())
        return {};
    const QFontMetricsF metrics(captionFont());
    QRectF caption(0, 0, metrics.horizontalAdvance(captionText()) + 2 * horizontalPadding,
                   metrics.height() + 2 * verticalPadding);
    caption.moveCenter(QRectF(rect()).center());
    return caption;
}

void KeystrokeDisplayWindow::captionChanged()
{
    const QRectF caption = captionRect();
    setDrawnRegion(caption.isEmpty() ? QRegion()
                                     : QRegion(capsule(caption).toFillPolygon().toPolygon()));
    update();
}

void KeystrokeDisplayWindow::paintEvent(QPaintEvent *)
{
    if (m_entries.isEmpty())
        return;
    const QRectF caption = captionRect();
    const double opacity = captionOpacity();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(captionFont());
    if (isTranslucent()) {
        painter.fillPath(capsule(caption),
                         QColor::fromRgbF(0, 0, 0, float(capsuleAlpha * opacity)));
        painter.setPen(QColor::fromRgbF(1, 1, 1, float(opacity)));
    } else {
        // Only the capsule shows, and it cannot be see-through: solid black, with the
        // text fading into it.
        painter.fillRect(rect(), Qt::black);
        painter.setPen(QColor::fromRgbF(float(opacity), float(opacity), float(opacity)));
    }
    painter.drawText(
        caption.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, captionText());
}

QString KeystrokeDisplayWindow::keyName(quint16 virtualKey)
{
    for (const KeyLabel &label : keyLabels) {
        if (label.virtualKey == virtualKey)
            return QString::fromUtf16(label.name);
    }
    // Letter and digit keysyms are their ASCII characters.
    if (const std::optional<quint32> keysym = x11KeysymForVirtualKey(virtualKey)) {
        const bool letter = *keysym >= 'a' && *keysym <= 'z';
        const bool digit = *keysym >= '0' && *keysym <= '9';
        if (letter || digit)
            return QString(QChar(char16_t(*keysym))).toUpper();
    }
    return QStringLiteral("(%1)").arg(virtualKey);
}

QString KeystrokeDisplayWindow::keyDisplayString(quint16 virtualKey, quint64 modifiers)
{
    // The symbols in their usual order; the desktop's wording names and orders them.
    QString symbols;
    if (modifiers & VirtualModifier::control)
        symbols += u'⌃';
    if (modifiers & VirtualModifier::option)
        symbols += u'⌥';
    if (modifiers & VirtualModifier::shift)
        symbols += u'⇧';
    if (modifiers & VirtualModifier::command)
        symbols += u'⌘';
    return linuxWording(symbols + keyName(virtualKey));
}
