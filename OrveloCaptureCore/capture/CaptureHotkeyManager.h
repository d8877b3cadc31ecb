#pragma once

#include "capture/HotkeyAction.h"
#include "capture/HotkeyBindings.h"
#include "capture/HotkeyCombo.h"

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

class GlobalHotkeys;
class NotificationCenter;
class UserDefaults;

// The global shortcuts of the capture and recording actions.
//
// The static part is the bindings table: each action's current combination (stored
// under "hotkey_<raw value>" in the user defaults, else its built-in default), the
// texts that show combinations in Linux notation, and the clash check.
//
// An instance grabs the bound combinations on the X11 display and runs the handler
// bound to a pressed combination, queued on the event loop. The capture coordinator
// fills the bindings through HotkeyBindingTable (and again on every
// hotkeyBindingsChanged); the application starts monitoring. "Add Screenshot to SOP"
// is grabbed only while an SOP composer is open, so that its Alt+S reaches other
// applications otherwise.
class CaptureHotkeyManager : public QObject, public HotkeyBindingTable
{
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    static inline const QString migrationFlagKey =
        QStringLiteral("migrated_add_screenshot_default_v1");

    CaptureHotkeyManager(UserDefaults &defaults, NotificationCenter &notifications,
                         QObject *parent = nullptr);
    ~CaptureHotkeyManager() override;

    // --- Bindings table ---

    // "hotkey_" followed by the action's raw value.
    static QString defaultsKey(HotkeyAction action);
    // The stored combination when it decodes, else the action's default. A stored
    // unbound combination overrides the default.
    static HotkeyCombo combo(const UserDefaults &defaults, HotkeyAction action);
    // Stores the combination (unbound too) and posts hotkeyBindingsChanged.
    static void setCombo(UserDefaults &defaults, NotificationCenter &notifications,
                         const HotkeyCombo &combo, HotkeyAction action);
    void setCombo(const HotkeyCombo &combo, HotkeyAction action)
    {
        setCombo(m_defaults, m_notifications, combo, action);
    }
    // The other actions, in declaration order, whose current combination equals
    // `combo` exactly; nothing for an unbound combination.
    static QList<HotkeyAction>
    clashingActions(const UserDefaults &defaults, const HotkeyCombo &combo,
                    std::optional<HotkeyAction> excluding = std::nullopt);
    // Once per user: an "Add Screenshot to SOP" stored as unbound by an earlier version
    // is removed so that its default applies. A clearing made through setCombo() is
    // the user's choice and is kept.
    static void migrateAddScreenshotDefaultIfNeeded(UserDefaults &defaults);

    // The order in which actions take their combinations: when two share one, the
    // later action keeps it.
    static const QList<HotkeyAction> &registrationOrder();

    // --- Texts ---

    // "A", "6", "F1", "Left", "Esc", "Space", "Backspace", "-"...; "(65)" for a key code
    // outside the table.
    static QString keyName(quint16 keyCode);
    // "Ctrl+Alt+Shift+Super+S" (Command is Ctrl, Option Alt, Control Super); "—" when
    // unbound.
    static QString displayString(const HotkeyCombo &combo);
    // The key of a menu shortcut: the digit, the lower-case letter, " " for Space or the
    // punctuation character; empty for every other key.
    static QString keyEquivalentString(quint16 keyCode);
    // The combination as a menu shortcut; empty when unbound or when its key has no
    // key equivalent.
    static QKeySequence menuShortcut(const HotkeyCombo &combo);

    // --- Bindings and grabs ---

    void migrateAddScreenshotDefaultIfNeeded() override;
    HotkeyCombo combo(HotkeyAction action) const override;
    void removeAllBindings() override;
    // Only Shift, Control, Option and Command of `combo` count. The display's grabs
    // follow on the next turn of the event loop (at once in startMonitoring()).
    void bind(const HotkeyCombo &combo, Handler handler) override;
    bool isBound(const HotkeyCombo &combo) const;

    // Called by the SOP composer when it opens and closes.
    void setComposerOpen(bool open);
    bool isComposerOpen() const { return m_composerOpen; }

    // Grabs the bound combinations; combinations that failed before are tried again.
    // Returns false when there is no display to grab on. Safe to call repeatedly.
    bool startMonitoring();
    // Releases every grab; bindings stay.
    void stopMonitoring();
    bool isMonitoring() const { return m_monitoring; }
    // Whether the action's current combination is grabbed for it right now.
    bool isGrabbed(HotkeyAction action) const;
    // Actions whose bound combination could not be grabbed, in declaration order.
    QList<HotkeyAction> ungrabbedActions() const;

Q_SIGNALS:
    // A bound combination could not be grabbed (another program holds it, or the
    // keyboard layout lacks the key). Both texts are for people: the shortcut in Linux
    // notation and the reason.
    void grabFailed(const QString &shortcut, const QString &reason);

private:
    static HotkeyCombo significant(const HotkeyCombo &combo);
    // Which action each combination belongs to, by the stored bindings.
    QHash<HotkeyCombo, HotkeyAction> owners() const;
    bool wantsGrab(const HotkeyCombo &combo) const;
    void scheduleApply();
    void applyGrabs();
    void handlePress(quint16 keyCode, quint64 modifiers);

    UserDefaults &m_defaults;
    NotificationCenter &m_notifications;
    std::unique_ptr<GlobalHotkeys> m_hotkeys;
    QHash<HotkeyCombo, Handler> m_bindings;
    // As of the last applyGrabs().
    QHash<HotkeyCombo, HotkeyAction> m_owners;
    // Combinations this manager holds on the display.
    QSet<HotkeyCombo> m_grabbed;
    QHash<HotkeyCombo, QString> m_failedGrabs;
    bool m_composerOpen = false;
    bool m_monitoring = false;
    bool m_applyPending = false;
    bool m_announcedStart = false;
};
