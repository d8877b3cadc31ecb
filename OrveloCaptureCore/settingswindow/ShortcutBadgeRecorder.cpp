#include "settingswindow/ShortcutBadgeRecorder.h"

#include "platform/X11KeyMap.h"

#include <X11/keysym.h>

#include <QGuiApplication>
#include <QKeyEvent>

namespace {

ShortcutBadgeRecorder *activeRecorder = nullptr;

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// The keysym of a Qt key code, for key presses that carry no X keycode (synthesized
// ones). Qt's codes of the Latin-1 keys are their keysyms.
std::optional<quint32> keysymForQtKey(int key)
{
    if (key >= Qt::Key_Space && key <= Qt::Key_ydiaeresis)
        return quint32(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return quint32(XK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Escape:
        return XK_Escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return XK_Tab;
    case Qt::Key_Backspace:
        return XK_BackSpace;
    case Qt::Key_Return:
        return XK_Return;
    case Qt::Key_Enter:
        return XK_KP_Enter;
    case Qt::Key_Insert:
        return XK_Insert;
    case Qt::Key_Delete:
        return XK_Delete;
    case Qt::Key_Home:
        return XK_Home;
    case Qt::Key_End:
        return XK_End;
    case Qt::Key_PageUp:
        return XK_Page_Up;
    case Qt::Key_PageDown:
        return XK_Page_Down;
    case Qt::Key_Left:
        return XK_Left;
    case Qt::Key_Up:
        return XK_Up;
    case Qt::Key_Right:
        return XK_Right;
    case Qt::Key_Down:
        return XK_Down;
    default:
        return std::nullopt;
    }
}

// The stored key code of the pressed key. Qt's key code of a press follows the
// modifiers (Shift+6 is "^"), so the key is identified by its X keycode where the
// press has one.
std::optional<quint16> virtualKeyOf(const QKeyEvent &event)
{
    if (event.nativeScanCode() != 0) {
        if (const std::optional<quint32> keysym = unshiftedX11Keysym(event.nativeScanCode()))
            return virtualKeyForX11Keysym(*keysym);
    }
    if (const std::optional<quint32> keysym = keysymForQtKey(event.key()))
        return virtualKeyForX11Keysym(*keysym);
    return std::nullopt;
}

quint64 modifierBits(Qt::KeyboardModifiers modifiers)
{
    quint64 bits = 0;
    if (modifiers & Qt::ControlModifier)
        bits |= VirtualModifier::command;
    if (modifiers & Qt::MetaModifier)
        bits |= VirtualModifier::control;
    if (modifiers & Qt::AltModifier)
        bits |= VirtualModifier::option;
    if (modifiers & Qt::ShiftModifier)
        bits |= VirtualModifier::shift;
    return bits;
}

constexpr quint16 escapeKeyCode = 53;

} // namespace

ShortcutBadgeRecorder::ShortcutBadgeRecorder(QObject *parent) : QObject(parent) {}

ShortcutBadgeRecorder::~ShortcutBadgeRecorder()
{
    stop();
}

ShortcutBadgeRecorder *ShortcutBadgeRecorder::active()
{
    return activeRecorder;
}

void ShortcutBadgeRecorder::start(CaptureHandler onCapture, CancelHandler onCancel)
{
    if (activeRecorder && activeRecorder != this)
        activeRecorder->cancel();
    stop();
    m_onCapture = std::move(onCapture);
    m_onCancel = std::move(onCancel);
    m_recording = true;
    activeRecorder = this;
    QCoreApplication::instance()->installEventFilter(this);
}

void ShortcutBadgeRecorder::stop()
{
    if (!m_recording)
        return;
    m_recording = false;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (activeRecorder == this)
        activeRecorder = nullptr;
    m_onCapture = nullptr;
    m_onCancel = nullptr;
}

void ShortcutBadgeRecorder::cancel()
{
    finish(Reading{Reading::Outcome::Cancel, {}});
}

void ShortcutBadgeRecorder::finish(const Reading &reading)
{
    // The handlers may delete this recorder (with its badge): nothing of it is used
    // after they run.
    const CaptureHandler onCapture = m_onCapture;
    const CancelHandler onCancel = m_onCancel;
    stop();
    if (reading.outcome == Reading::Outcome::Capture) {
        if (onCapture)
            onCapture(reading.combo);
    } else if (onCancel) {
        onCancel();
    }
}

std::optional<ShortcutBadgeRecorder::Reading> ShortcutBadgeRecorder::read(const QKeyEvent &event)
{
    using Outcome = Reading::Outcome;
    if (isModifierKey(event.key()))
        return std::nullopt;
    const std::optional<quint16> keyCode = virtualKeyOf(event);
    if (keyCode == escapeKeyCode || (!keyCode && event.key() == Qt::Key_Escape))
        return Reading{Outcome::Cancel, {}};
    const quint64 modifiers = modifierBits(event.modifiers());
    constexpr quint64 shortcutModifiers =
        VirtualModifier::command | VirtualModifier::control | VirtualModifier::option;
    if (!(modifiers & shortcutModifiers))
        return Reading{Outcome::PassOn, {}};
    // A key the stored form cannot name could never be grabbed; taking it as a
    // shortcut would store a binding that never fires.
    if (!keyCode)
        return Reading{Outcome::Cancel, {}};
    return Reading{Outcome::Capture, HotkeyCombo{*keyCode, modifiers}};
}

bool ShortcutBadgeRecorder::eventFilter(QObject *, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    const std::optional<Reading> reading = read(*static_cast<QKeyEvent *>(event));
    if (!reading)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // A press that goes on ends the recording here already: a shortcut of the
        // window may take it, and then no key press follows.
        if (reading->outcome == Reading::Outcome::PassOn) {
            finish(*reading);
            return false;
        }
        // Claimed, so that the press arrives as a key press rather than firing a
        // window's shortcut; the recording ends on that key press.
        event->accept();
        return true;
    }
    const bool consumed = reading->outcome != Reading::Outcome::PassOn;
    finish(*reading);
    return consumed;
}
