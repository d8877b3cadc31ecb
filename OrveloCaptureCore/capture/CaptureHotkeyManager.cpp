#include "capture/CaptureHotkeyManager.h"

#include "capture/HotkeyNotifications.h"
#include "foundation/NotificationCenter.h"
#include "platform/GlobalHotkeys.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <array>

#include <QLoggingCategory>
#include <QSet>
#include <QStringList>

Q_LOGGING_CATEGORY(lcHotkeys, "com.orvelo.capture.HotkeyManager")

namespace {

struct KeyRow
{
    quint16 keyCode;
    const char *name;
    // The menu key equivalent; empty for keys a menu shortcut does not use.
    const char *keyEquivalent;
    Qt::Key qtKey;
};

// Key names follow Qt's own portable names, so a shortcut reads the same here as in a
// Qt menu or shortcut editor.
constexpr std::array<KeyRow, 72> keyRows = {{
    {18, "1", "1", Qt::Key_1},
    {19, "2", "2", Qt::Key_2},
    {20, "3", "3", Qt::Key_3},
    {21, "4", "4", Qt::Key_4},
    {23, "5", "5", Qt::Key_5},
    {22, "6", "6", Qt::Key_6},
    {26, "7", "7", Qt::Key_7},
    {28, "8", "8", Qt::Key_8},
    {25, "9", "9", Qt::Key_9},
    {29, "0", "0", Qt::Key_0},

    {0, "A", "a", Qt::Key_A},
    {11, "B", "b", Qt::Key_B},
    {8, "C", "c", Qt::Key_C},
    {2, "D", "d", Qt::Key_D},
    {14, "E", "e", Qt::Key_E},
    {3, "F", "f", Qt::Key_F},
    {5, "G", "g", Qt::Key_G},
    {4, "H", "h", Qt::Key_H},
    {34, "I", "i", Qt::Key_I},
    {38, "J", "j", Qt::Key_J},
    {40, "K", "k", Qt::Key_K},
    {37, "L", "l", Qt::Key_L},
    {46, "M", "m", Qt::Key_M},
    {45, "N", "n", Qt::Key_N},
    {31, "O", "o", Qt::Key_O},
    {35, "P", "p", Qt::Key_P},
    {12, "Q", "q", Qt::Key_Q},
    {15, "R", "r", Qt::Key_R},
    {1, "S", "s", Qt::Key_S},
    {17, "T", "t", Qt::Key_T},
    {32, "U", "u", Qt::Key_U},
    {9, "V", "v", Qt::Key_V},
    {13, "W", "w", Qt::Key_W},
    {7, "X", "x", Qt::Key_X},
    {16, "Y", "y", Qt::Key_Y},
    {6, "Z", "z", Qt::Key_Z},

    {122, "F1", "", Qt::Key_F1},
    {120, "F2", "", Qt::Key_F2},
    {99, "F3", "", Qt::Key_F3},
    {118, "F4", "", Qt::Key_F4},
    {96, "F5", "", Qt::Key_F5},
    {97, "F6", "", Qt::Key_F6},
    {98, "F7", "", Qt::Key_F7},
    {100, "F8", "", Qt::Key_F8},
    {101, "F9", "", Qt::Key_F9},
    {109, "F10", "", Qt::Key_F10},
    {103, "F11", "", Qt::Key_F11},
    {111, "F12", "", Qt::Key_F12},

    {123, "Left", "", Qt::Key_Left},
    {124, "Right", "", Qt::Key_Right},
    {125, "Down", "", Qt::Key_Down},
    {126, "Up", "", Qt::Key_Up},
    {36, "Return", "", Qt::Key_Return},
    {76, "Enter", "", Qt::Key_Enter},
    {48, "Tab", "", Qt::Key_Tab},
    {53, "Esc", "", Qt::Key_Escape},
    {49, "Space", " ", Qt::Key_Space},
    {51, "Backspace", "", Qt::Key_Backspace},
    {117, "Del", "", Qt::Key_Delete},
    {115, "Home", "", Qt::Key_Home},
    {119, "End", "", Qt::Key_End},

    {27, "-", "-", Qt::Key_Minus},
    {24, "=", "=", Qt::Key_Equal},
    {33, "[", "[", Qt::Key_BracketLeft},
    {30, "]", "]", Qt::Key_BracketRight},
    {42, "\\", "\\", Qt::Key_Backslash},
    {41, ";", ";", Qt::Key_Semicolon},
    {39, "'", "'", Qt::Key_Apostrophe},
    {43, ",", ",", Qt::Key_Comma},
    {47, ".", ".", Qt::Key_Period},
    {44, "/", "/", Qt::Key_Slash},
    {50, "`", "`", Qt::Key_QuoteLeft},
}};

const KeyRow *keyRow(quint16 keyCode)
{
    for (const KeyRow &row : keyRows) {
        if (row.keyCode == keyCode)
            return &row;
    }
    return nullptr;
}

std::optional<HotkeyCombo> storedCombo(const UserDefaults &defaults, const QString &key)
{
    const QVariant stored = defaults.object(key);
    if (stored.typeId() == QMetaType::QByteArray)
        return HotkeyCombo::fromJson(stored.toByteArray());
    if (stored.typeId() == QMetaType::QString)
        return HotkeyCombo::fromJson(stored.toString().toUtf8());
    return std::nullopt;
}

} // namespace

CaptureHotkeyManager::CaptureHotkeyManager(UserDefaults &defaults,
                                           NotificationCenter &notifications, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_notifications(notifications)
{
}

CaptureHotkeyManager::~CaptureHotkeyManager() = default;

// --- Bindings table ---

QString CaptureHotkeyManager::defaultsKey(HotkeyAction action)
{
    return QStringLiteral("hotkey_") + action.rawValue();
}

HotkeyCombo CaptureHotkeyManager::combo(const UserDefaults &defaults, HotkeyAction action)
{
    return storedCombo(defaults, defaultsKey(action)).value_or(action.defaultCombo());
}

void CaptureHotkeyManager::setCombo(UserDefaults &defaults, NotificationCenter &notifications,
                                    const HotkeyCombo &combo, HotkeyAction action)
{
    // Whatever the user sets for this action from now on is theirs: the migration
    // must never turn a deliberate clearing back into the default.
    if (action == HotkeyAction::AddScreenshot)
        defaults.set(migrationFlagKey, true);
    defaults.set(defaultsKey(action), combo.toJson());
    notifications.post(HotkeyNotifications::hotkeyBindingsChanged);
}

QList<HotkeyAction> CaptureHotkeyManager::clashingActions(const UserDefaults &defaults,
                                                          const HotkeyCombo &combo,
                                                          std::optional<HotkeyAction> excluding)
{
    QList<HotkeyAction> clashes;
    if (!combo.isBound())
        return clashes;
    for (HotkeyAction action : HotkeyAction::allCases()) {
        if (excluding && action == *excluding)
            continue;
        if (CaptureHotkeyManager::combo(defaults, action) == combo)
            clashes.append(action);
    }
    return clashes;
}

void CaptureHotkeyManager::migrateAddScreenshotDefaultIfNeeded(UserDefaults &defaults)
{
    if (defaults.boolValue(migrationFlagKey))
        return;
    defaults.set(migrationFlagKey, true);
    const QString key = defaultsKey(HotkeyAction::AddScreenshot);
    const std::optional<HotkeyCombo> stored = storedCombo(defaults, key);
    if (stored && !stored->isBound()) {
        qCInfo(lcHotkeys) << "Restored the default shortcut of Add Screenshot to SOP";
        defaults.remove(key);
    }
}

// --- Texts ---

QString CaptureHotkeyManager::keyName(quint16 keyCode)
{
    if (const KeyRow *row = keyRow(keyCode))
        return QString::fromLatin1(row->name);
    return u'(' + QString::number(keyCode) + u')';
}

QString CaptureHotkeyManager::displayString(const HotkeyCombo &combo)
{
    if (!combo.isBound())
        return QStringLiteral("—");
    // Ctrl, Alt, Shift, Super: the order the rest of the application writes them in.
    QStringList parts;
    if (combo.modifiers & VirtualModifier::command)
        parts.append(QStringLiteral("Ctrl"));
    if (combo.modifiers & VirtualModifier::option)
        parts.append(QStringLiteral("Alt"));
    if (combo.modifiers & VirtualModifier::shift)
        parts.append(QStringLiteral("Shift"));
    if (combo.modifiers & VirtualModifier::control)
        parts.append(QStringLiteral("Super"));
    parts.append(keyName(combo.keyCode));
    return parts.join(u'+');
}

QString CaptureHotkeyManager::keyEquivalentString(quint16 keyCode)
{
    if (const KeyRow *row = keyRow(keyCode))
        return QString::fromLatin1(row->keyEquivalent);
    return {};
}

QKeySequence CaptureHotkeyManager::menuShortcut(const HotkeyCombo &combo)
{
    const KeyRow *row = keyRow(combo.keyCode);
    if (!combo.isBound() || !row || !*row->keyEquivalent)
        return {};
    Qt::KeyboardModifiers modifiers;
    if (combo.modifiers & VirtualModifier::command)
        modifiers |= Qt::ControlModifier;
    if (combo.modifiers & VirtualModifier::option)
        modifiers |= Qt::AltModifier;
    if (combo.modifiers & VirtualModifier::shift)
        modifiers |= Qt::ShiftModifier;
    if (combo.modifiers & VirtualModifier::control)
        modifiers |= Qt::MetaModifier;
    return QKeySequence(QKeyCombination(modifiers, row->qtKey));
}

// --- Bindings and grabs ---

const QList<HotkeyAction> &CaptureHotkeyManager::registrationOrder()
{
    static const QList<HotkeyAction> order = {
        HotkeyAction::CaptureFullScreen,   HotkeyAction::CaptureRegion,
        HotkeyAction::CaptureWindow,       HotkeyAction::AddScreenshot,
        HotkeyAction::CapturePreviousArea, HotkeyAction::CaptureAreaCopy,
        HotkeyAction::CaptureAreaSave,     HotkeyAction::SelfTimer,
        HotkeyAction::RestoreLastCapture,  HotkeyAction::RecordScreen,
        HotkeyAction::RecordRegion,        HotkeyAction::RecordApplication,
        HotkeyAction::StopRecording,       HotkeyAction::AllInOne,
        HotkeyAction::ToggleDesktopIcons,
    };
    return order;
}

void CaptureHotkeyManager::migrateAddScreenshotDefaultIfNeeded()
{
    migrateAddScreenshotDefaultIfNeeded(m_defaults);
}

HotkeyCombo CaptureHotkeyManager::combo(HotkeyAction action) const
{
    return combo(m_defaults, action);
}

HotkeyCombo CaptureHotkeyManager::significant(const HotkeyCombo &combo)
{
    return {combo.keyCode, combo.modifiers & VirtualModifier::significant};
}

void CaptureHotkeyManager::removeAllBindings()
{
    m_bindings.clear();
    scheduleApply();
}

void CaptureHotkeyManager::bind(const HotkeyCombo &combo, Handler handler)
{
    if (!combo.isBound() || !handler)
        return;
    m_bindings.insert(significant(combo), std::move(handler));
    scheduleApply();
}

bool CaptureHotkeyManager::isBound(const HotkeyCombo &combo) const
{
    return m_bindings.contains(significant(combo));
}

void CaptureHotkeyManager::setComposerOpen(bool open)
{
    if (m_composerOpen == open)
        return;
    m_composerOpen = open;
    applyGrabs();
}

bool CaptureHotkeyManager::startMonitoring()
{
    if (!m_hotkeys || !m_hotkeys->isAvailable()) {
        m_grabbed.clear();
        m_hotkeys = std::make_unique<GlobalHotkeys>();
        connect(m_hotkeys.get(), &GlobalHotkeys::pressed, this, &CaptureHotkeyManager::handlePress);
    }
    if (!m_hotkeys->isAvailable()) {
        qCCritical(lcHotkeys) << "Failed to start the hotkey monitor — no X11 display.";
        return false;
    }
    m_monitoring = true;
    applyGrabs();
    if (!m_announcedStart) {
        m_announcedStart = true;
        qCInfo(lcHotkeys) << "Hotkey monitor started";
    }
    return true;
}

void CaptureHotkeyManager::stopMonitoring()
{
    m_monitoring = false;
    if (m_hotkeys)
        m_hotkeys->ungrabAll();
    m_grabbed.clear();
    m_failedGrabs.clear();
}

bool CaptureHotkeyManager::isGrabbed(HotkeyAction action) const
{
    const HotkeyCombo current = significant(combo(action));
    return m_owners.value(current, action) == action && m_grabbed.contains(current);
}

QList<HotkeyAction> CaptureHotkeyManager::ungrabbedActions() const
{
    QList<HotkeyAction> actions;
    for (auto it = m_failedGrabs.cbegin(); it != m_failedGrabs.cend(); ++it) {
        if (const auto owner = m_owners.constFind(it.key()); owner != m_owners.cend())
            actions.append(*owner);
    }
    std::sort(actions.begin(), actions.end());
    return actions;
}

QHash<HotkeyCombo, HotkeyAction> CaptureHotkeyManager::owners() const
{
    QHash<HotkeyCombo, HotkeyAction> owners;
    for (HotkeyAction action : registrationOrder()) {
        const HotkeyCombo current = combo(action);
        if (current.isBound())
            owners.insert(significant(current), action);
    }
    return owners;
}

bool CaptureHotkeyManager::wantsGrab(const HotkeyCombo &combo) const
{
    const auto owner = m_owners.constFind(combo);
    return m_composerOpen || owner == m_owners.cend() || *owner != HotkeyAction::AddScreenshot;
}

// The coordinator rebinds everything in one go; the display follows once, after it.
void CaptureHotkeyManager::scheduleApply()
{
    if (m_applyPending)
        return;
    m_applyPending = true;
    QMetaObject::invokeMethod(this, &CaptureHotkeyManager::applyGrabs, Qt::QueuedConnection);
}

// Brings the display's grabs in line with the bindings: releases what is no longer
// wanted, grabs what is newly bound, and retries what failed before.
void CaptureHotkeyManager::applyGrabs()
{
    m_applyPending = false;
    m_owners = owners();
    if (!m_monitoring || !m_hotkeys)
        return;

    const QSet<HotkeyCombo> grabbed = m_grabbed;
    for (const HotkeyCombo &combo : grabbed) {
        // A keyboard change can cost a grab; such a combination is grabbed afresh below.
        if (!m_hotkeys->isGrabbed(combo.keyCode, combo.modifiers)) {
            m_grabbed.remove(combo);
            continue;
        }
        if (!m_bindings.contains(combo) || !wantsGrab(combo)) {
            m_hotkeys->ungrab(combo.keyCode, combo.modifiers);
            m_grabbed.remove(combo);
        }
    }

    QHash<HotkeyCombo, QString> failed;
    for (auto it = m_bindings.cbegin(); it != m_bindings.cend(); ++it) {
        const HotkeyCombo &combo = it.key();
        if (!wantsGrab(combo) || m_grabbed.contains(combo))
            continue;
        const GlobalHotkeys::GrabResult result = m_hotkeys->grab(combo.keyCode, combo.modifiers);
        if (result == GlobalHotkeys::GrabResult::Grabbed) {
            m_grabbed.insert(combo);
            continue;
        }
        const QString reason = GlobalHotkeys::describe(result);
        failed.insert(combo, reason);
        // Reported once; the retries at each later start stay quiet.
        if (m_failedGrabs.value(combo) != reason) {
            const QString shortcut = displayString(combo);
            const auto owner = m_owners.constFind(combo);
            const QString action =
                owner != m_owners.cend() ? QStringLiteral(" for ") + owner->label() : QString();
            qCWarning(lcHotkeys).noquote()
                << QStringLiteral("Could not register the shortcut %1%2: %3")
                       .arg(shortcut, action, reason);
            Q_EMIT grabFailed(shortcut, reason);
        }
    }
    m_failedGrabs = failed;
}

void CaptureHotkeyManager::handlePress(quint16 keyCode, quint64 modifiers)
{
    const HotkeyCombo pressed{keyCode, modifiers};
    const auto binding = m_bindings.constFind(pressed);
    if (binding == m_bindings.cend() || !wantsGrab(pressed))
        return;
    qCDebug(lcHotkeys).noquote() << "Shortcut" << displayString(pressed) << "pressed";
    // Handlers may open windows and grab the keyboard: run them after the event.
    QMetaObject::invokeMethod(this, Handler(*binding), Qt::QueuedConnection);
}
