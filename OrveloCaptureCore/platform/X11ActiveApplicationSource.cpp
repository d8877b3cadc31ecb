#include "platform/ActiveApplicationSource.h"
#include "platform/DesktopApplications.h"
#include "platform/XcbReply.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QLoggingCategory>
#include <QSet>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

namespace {

Q_LOGGING_CATEGORY(lcActiveApp, "com.orvelo.capture.ActiveApplication")

// Desktop entries are text anyone can drop into a data folder; a launcher entry is a
// few kilobytes, so more than this is not read.
// Window classes come from any X client; the cache of their names stays small.
constexpr qsizetype maxCachedNames = 256;

struct DesktopEntryNames
{
    QString id; // the file's path below the folder, '/' as '-', without ".desktop"
    QString startupWMClass;
    QString name;
};

// The keys of the [Desktop Entry] group this lookup needs, with Name in the current
// locale: Name[lang_COUNTRY], then Name[lang], then Name. Other groups (actions and
// anything an entry adds) are never looked at; nothing is executed.
std::optional<DesktopEntryNames> readEntry(const QString &path, const QString &id)
{
    const std::optional<QHash<QString, QString>> keys = DesktopApplications::readMainGroup(path);
    // A hidden entry counts as deleted; one of another type names no application.
    if (!keys || keys->value(QStringLiteral("Hidden")).simplified() == u"true" ||
        keys->value(QStringLiteral("Type")).simplified() != u"Application")
        return std::nullopt;
    const QString localeName = QLocale().name(); // "de_DE"
    const QString language = localeName.section(u'_', 0, 0);
    DesktopEntryNames entry;
    entry.id = id;
    entry.startupWMClass = keys->value(QStringLiteral("StartupWMClass")).simplified();
    for (const QString &key : {QStringLiteral("Name[") + localeName + u']', QStringLiteral("Name[") + language + u']',
                               QStringLiteral("Name")}) {
        entry.name = keys->value(key).simplified();
        if (!entry.name.isEmpty())
            break;
    }
    if (entry.name.isEmpty())
        return std::nullopt;
    return entry;
}

QStringList xdgApplicationFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

// Every entry of the folders, the first folder winning for one desktop id, as the
// XDG data folders override each other.
QList<DesktopEntryNames> readEntries(const QStringList &folders)
{
    QList<DesktopEntryNames> entries;
    const QMap<QString, QString> files = DesktopApplications::applicationFiles(folders);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QString id = it.key();
        id.chop(QStringLiteral(".desktop").size());
        if (auto entry = readEntry(it.value(), id))
            entries.append(*entry);
    }
    return entries;
}

class X11ActiveApplicationSource final : public ActiveApplicationSource
{
public:
    ~X11ActiveApplicationSource() override
    {
        m_notifier.reset();
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    std::optional<ActiveApplication> current() override
    {
        if (!connectDisplay())
            return std::nullopt;
        auto application = activeApplication();
        // Replies read here may have pulled events off the socket into XCB's queue,
        // where the notifier cannot see them.
        if (m_notifier)
            QTimer::singleShot(0, this, [this] { readEvents(); });
        return application;
    }

    bool start() override
    {
        if (m_notifier)
            return true;
        if (!connectDisplay()) {
            qCWarning(lcActiveApp) << "No X display: the application in front is not followed";
            return false;
        }
        const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, mask);
        xcb_flush(m_connection);
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection),
                                                       QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
        return true;
    }

    void stop() override
    {
        if (!m_notifier)
            return;
        m_notifier.reset();
        if (!xcb_connection_has_error(m_connection)) {
            const uint32_t mask[] = {XCB_EVENT_MASK_NO_EVENT};
            xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, mask);
            xcb_flush(m_connection);
        }
    }

private:
    bool connectDisplay()
    {
        if (m_connection && !xcb_connection_has_error(m_connection))
            return true;
        if (m_connection) {
            // The display went away; a later call connects afresh.
            m_notifier.reset();
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
        int screenNumber = 0;
        xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        m_connection = connection;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_root = it.data->root;
        const char name[] = "_NET_ACTIVE_WINDOW";
        auto atom = owned(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
        m_activeWindowAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        return true;
    }

    void readEvents()
    {
        if (!m_notifier)
            return;
        // Reading the new window's properties may queue further notifications, so
        // drain until a pass sees no change of the active window.
        for (;;) {
            bool changed = false;
            while (auto event = owned(xcb_poll_for_event(m_connection))) {
                if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    continue; // errors of vanished windows land here too
                const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
                if (notify->window == m_root && notify->atom == m_activeWindowAtom)
                    changed = true;
            }
            if (xcb_connection_has_error(m_connection)) {
                // A closed connection stays readable; keeping the notifier would spin.
                qCWarning(lcActiveApp) << "Lost the X display: the application in front is no longer followed";
                m_notifier.reset();
                return;
            }
            if (!changed)
                return;
            if (auto application = activeApplication())
                Q_EMIT activated(*application);
            if (!m_notifier)
                return; // a receiver stopped us
        }
    }

    // The property's bytes, empty when the window has none; nothing when the window
    // is gone (it may close between the notification and this read).
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type)
    {
        xcb_generic_error_t *error = nullptr;
        auto reply = owned(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom, type, 0, 1024), &error));
        std::free(error);
        if (!reply)
            return std::nullopt;
        if (reply->type != type || reply->format == 0)
            return QByteArray();
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    std::optional<ActiveApplication> activeApplication()
    {
        if (m_activeWindowAtom == XCB_ATOM_NONE)
            return std::nullopt;
        const auto active = property(m_root, m_activeWindowAtom, XCB_ATOM_WINDOW);
        if (!active || active->size() < 4)
            return std::nullopt;
        xcb_window_t window = XCB_WINDOW_NONE;
        std::memcpy(&window, active->constData(), 4);
        if (window == XCB_WINDOW_NONE)
            return std::nullopt;

        // WM_CLASS holds "instance\0class\0"; the class names the application, as
        // the screen capture's windows have it.
        const auto wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        if (!wmClass)
            return std::nullopt;
        ActiveApplication application;
        const QList<QByteArray> parts = wmClass->split('\0');
        if (parts.size() >= 2 && !parts.at(1).isEmpty())
            application.identifier = QString::fromLocal8Bit(parts.at(1));
        else if (!parts.isEmpty() && !parts.first().isEmpty())
            application.identifier = QString::fromLocal8Bit(parts.first());
        application.name = application.identifier.isEmpty() ? QStringLiteral("Unknown")
                                                            : nameFor(application.identifier);
        return application;
    }

    QString nameFor(const QString &windowClass)
    {
        if (auto found = m_names.constFind(windowClass); found != m_names.cend())
            return *found;
        if (m_names.size() >= maxCachedNames)
            m_names.clear();
        const QString name = applicationNameForClass(windowClass);
        m_names.insert(windowClass, name);
        return name;
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<QString, QString> m_names;
};

} // namespace

std::unique_ptr<ActiveApplicationSource> makeX11ActiveApplicationSource()
{
    return std::make_unique<X11ActiveApplicationSource>();
}

QString applicationNameForClass(const QString &windowClass, const QStringList &applicationFolders)
{
    if (windowClass.isEmpty())
        return windowClass;
    // Folders are listed and entries compared by name: the class, which any X client
    // chooses, never becomes part of a path.
    const QList<DesktopEntryNames> entries =
        readEntries(applicationFolders.isEmpty() ? xdgApplicationFolders() : applicationFolders);
    for (const DesktopEntryNames &entry : entries) {
        if (entry.startupWMClass.compare(windowClass, Qt::CaseInsensitive) == 0)
            return entry.name;
    }
    for (const DesktopEntryNames &entry : entries) {
        if (entry.id.compare(windowClass, Qt::CaseInsensitive) == 0)
            return entry.name;
    }
    return windowClass;
}
