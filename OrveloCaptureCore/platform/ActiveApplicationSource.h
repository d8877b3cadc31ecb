#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

// The application of the window in front.
struct ActiveApplication
{
    // The class part of the window's WM_CLASS; empty when the window names none.
    QString identifier;
    // The name the desktop gives the application: the localised Name of its desktop
    // entry, else the class itself; "Unknown" without WM_CLASS.
    QString name;
    bool operator==(const ActiveApplication &) const = default;
};

// Follows which window is active (the window manager's _NET_ACTIVE_WINDOW) and tells
// which application owns it. Main thread only.
class ActiveApplicationSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ActiveApplicationSource() override = default;

    // The application in front now; nothing when no window is active or the desktop
    // cannot tell.
    virtual std::optional<ActiveApplication> current() = 0;
    // Starts following activations; true when it follows.
    virtual bool start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    // Another window became active; sent also when its application is the same.
    void activated(const ActiveApplication &application);
};

// Over its own XCB connection to $DISPLAY. Desktop entries are looked up in the XDG
// application folders by StartupWMClass, then by file name.
std::unique_ptr<ActiveApplicationSource> makeX11ActiveApplicationSource();

// The display name for a WM_CLASS class, from the desktop entries under
// `applicationFolders` (the XDG ones when empty): the entry whose StartupWMClass equals
// the class, else one whose file name (without ".desktop") equals it, ignoring case;
// the class itself when none matches.
QString applicationNameForClass(const QString &windowClass, const QStringList &applicationFolders = {});
