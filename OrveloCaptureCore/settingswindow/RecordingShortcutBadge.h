#pragma once

#include "capture/HotkeyAction.h"
#include "capture/HotkeyCombo.h"

#include <QWidget>

class NotificationCenter;
class QAbstractButton;
class ShortcutBadgeRecorder;
class UserDefaults;

// The shortcut control of one action on the Shortcuts tab, left to right: the badge
// showing the action's combination (a click records a new one from the next key
// press, a second click stops), the button that puts the default back (for an action
// with a default, when the combination differs from it or while recording), the
// button that clears the binding (when bound and not recording) and a warning mark
// when another action has the same combination.
//
// Every change is stored through CaptureHotkeyManager::setCombo; a clash is allowed and
// shown on both sides. The badge follows hotkeyBindingsChanged, so a change made
// anywhere shows in every badge. Leaving the screen ends a recording unchanged.
//
// The badge is named "shortcut-" followed by the action's raw value, its parts
// "badge-", "reset-", "clear-" and "clash-" followed by it.
class RecordingShortcutBadge : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spacing = 6;

    RecordingShortcutBadge(HotkeyAction action, UserDefaults &defaults,
                           NotificationCenter &notifications, QWidget *parent = nullptr);
    ~RecordingShortcutBadge() override;

    HotkeyAction action() const { return m_action; }
    // The combination the badge shows (or showed before the recording began).
    HotkeyCombo combo() const { return m_combo; }
    bool isRecording() const { return m_recording; }
    bool hasClash() const { return m_clash; }

    // The badge itself; its text is the face's text.
    QAbstractButton *badgeButton() const;
    // Present or not, by the state; see isHidden().
    QAbstractButton *resetButton() const;
    QAbstractButton *clearButton() const;
    QWidget *clashMark() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void toggle();
    void clear();
    void resetToDefault();
    void store(const HotkeyCombo &combo);
    void setRecording(bool recording);
    void refreshClash();
    void refreshRow();

    HotkeyAction m_action;
    UserDefaults &m_defaults;
    NotificationCenter &m_notifications;
    HotkeyCombo m_combo;
    bool m_recording = false;
    bool m_clash = false;
    ShortcutBadgeRecorder *m_recorder;

    class Face;
    Face *m_face;
    QAbstractButton *m_reset;
    QAbstractButton *m_clear;
    QWidget *m_clashMark;
};
