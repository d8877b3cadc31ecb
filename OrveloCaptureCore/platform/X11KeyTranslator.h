#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

// A key press as the keyboard layout reads it.
struct TranslatedKey
{
    // What the key types with the modifiers in force (Shift+a gives "A"); empty for a
    // key that types nothing. Control characters come as they are ("\r", "\b", U+007F).
    QString text;
    // The key without modifiers, on the active layout: its character when it has a
    // visible one ("s", "1", "]"), else its keysym's name ("F5", "Left", "Space").
    QString name;
    // The keysym of the key without modifiers (XKB_KEY_Tab also under Shift).
    quint32 unmodifiedKeysym = 0;
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;
};

// Reads raw key codes with the desktop's keyboard layout. The modifiers and locks are
// followed from the very presses and releases it is given, in their order, so a key
// is read with exactly the modifiers held when it went down; layout and lock changes
// made by programs rather than keys (a layout switcher) and new keymaps come from the
// X server's XKB events. Main thread only.
class X11KeyTranslator : public QObject
{
    Q_OBJECT
public:
    explicit X11KeyTranslator(QObject *parent = nullptr);
    ~X11KeyTranslator() override;

    // Reads the keymap and the current modifier state of the core keyboard; false
    // (logged) without an X display or XKB. True also when already started.
    bool start();
    void stop();
    bool isRunning() const;

    // A key went down: how it reads before its own press takes effect. Nothing when
    // not started.
    std::optional<TranslatedKey> press(quint32 keycode);
    void release(quint32 keycode);

private:
    struct Xkb;
    void readEvents();
    void reloadKeymap();

    std::unique_ptr<Xkb> m_xkb;
};
