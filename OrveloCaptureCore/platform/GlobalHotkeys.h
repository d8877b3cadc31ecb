#pragma once

#include <memory>

#include <QObject>
#include <QString>

// System-wide keyboard shortcuts on the X11 display: each shortcut is a passive key
// grab on the root window (also with Caps Lock, Num Lock and Scroll Lock on), so the
// combination reaches this application whichever window has focus and no other
// window sees it. Combinations that are not grabbed pass through untouched.
//
// Shortcuts are given in their stored form (X11KeyMap.h): a virtual key code and a
// modifier mask, of which only Shift, Control, Option and Command count.
//
// Uses a connection of its own to the display named by $DISPLAY, read on the Qt event
// loop of the thread that created the object; the grabs end with the object. Without
// a display every grab reports NoDisplay.
class GlobalHotkeys : public QObject
{
    Q_OBJECT
public:
    enum class GrabResult {
        Grabbed,
        NoDisplay,
        // The key code is not one a shortcut can use.
        UnknownKey,
        // The current keyboard layout has no key producing it.
        KeyNotOnKeyboard,
        // Another program already holds the combination.
        HeldByAnotherProgram,
    };

    explicit GlobalHotkeys(QObject *parent = nullptr);
    ~GlobalHotkeys() override;

    bool isAvailable() const;

    // Grabs the combination; grabbing one already held by this object succeeds at
    // once. On failure nothing stays grabbed.
    GrabResult grab(quint16 keyCode, quint64 modifiers);
    void ungrab(quint16 keyCode, quint64 modifiers);
    void ungrabAll();
    bool isGrabbed(quint16 keyCode, quint64 modifiers) const;

    static QString describe(GrabResult result);

Q_SIGNALS:
    // A grabbed combination was pressed. Emitted once per press: the key repeats of a
    // held combination are dropped. `modifiers` holds only the four significant bits.
    void pressed(quint16 keyCode, quint64 modifiers);

private:
    struct Private;
    std::unique_ptr<Private> d;

    void readEvents();
};
