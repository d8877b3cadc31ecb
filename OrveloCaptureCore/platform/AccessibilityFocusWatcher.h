#pragma once

#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QString>

class QDBusMessage;

// Follows which accessible object has the keyboard focus on the desktop's
// accessibility bus (AT-SPI), to tell whether keys are going into a password field.
// Applications report their focus there only while their accessibility support is on:
// GTK does by default, Qt when the desktop enables accessibility or
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON is set. Without an accessibility bus nothing is
// known and no field counts as a password field. Main thread only.
class AccessibilityFocusWatcher : public QObject
{
    Q_OBJECT
public:
    // ATSPI_ROLE_PASSWORD_TEXT of the AT-SPI role enumeration.
    static constexpr quint32 passwordTextRole = 40;

    explicit AccessibilityFocusWatcher(QObject *parent = nullptr);
    ~AccessibilityFocusWatcher() override;

    // Asks the session for its accessibility bus and listens to focus changes once it
    // answers; the answer comes later, announced by listeningChanged. Does nothing
    // while started.
    void start();
    void stop();
    // Focus changes arrive: the accessibility bus answered and the listener is in place.
    bool isListening() const { return m_listening; }

    enum class FocusedField {
        None,   // no focus known, or not in `activeProcess`
        Asking, // its application has not told its role yet
        Password,
        Other,
    };
    // What the object that last took the focus, and has not lost it, is. With
    // `activeProcess`, a focus reported by another known process does not count: that
    // application's window is no longer the active one.
    FocusedField focusedField(std::optional<qint64> activeProcess = std::nullopt) const;
    // A password field, or a field whose role is not told yet: until then, it counts
    // as one.
    bool passwordFieldFocused(std::optional<qint64> activeProcess = std::nullopt) const
    {
        const FocusedField field = focusedField(activeProcess);
        return field == FocusedField::Asking || field == FocusedField::Password;
    }
    // Counts the times an object took the focus, so that news about the same focus
    // (its role) can be told from a new one.
    quint64 focusSerial() const { return m_focusSerial; }

Q_SIGNALS:
    void listeningChanged(bool listening);
    // The focus is about to move, as an application just said: what was heard before
    // this news can still be taken for the old focus.
    void focusAboutToChange();
    // Another object took the focus, lost it or told its role.
    void focusChanged();

private Q_SLOTS:
    void stateChanged(const QDBusMessage &message);

private:
    struct Focus
    {
        QString service;
        QString path;
        FocusedField role = FocusedField::Asking;
        std::optional<qint64> processId;
    };

    void connectToBus(const QString &address);
    void askAbout(const QString &service, const QString &path);

    std::optional<QDBusConnection> m_bus;
    QString m_connectionName;
    bool m_started = false;
    bool m_listening = false;
    // Bumped at every start, stop and focus change, so late answers about an older
    // focus or session are recognised and dropped.
    quint64 m_generation = 0;
    std::optional<Focus> m_focus;
    quint64 m_focusSerial = 0;
};
