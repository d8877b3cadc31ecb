#pragma once

#include "shell/MainSection.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class AnnotationDocument;
class AuthGate;
class NotificationCenter;
class OrveloAuthService;
class QWidget;
class UserDefaults;

// A file opened for the inline annotation editor: its image, and for an ".orvcap" file
// the loaded document. The capture coordinator matches `fileURL` against the capture
// history so that edits of a history file are saved back to its entry.
struct OpenedCapture
{
    QImage image;
    // The file's name without its extension.
    QString sourceDescription;
    QDateTime timestamp;
    QUrl fileURL;
    std::shared_ptr<AnnotationDocument> document;
};

// Everything the application is asked to open passes through here: files (".orvtour",
// ".orvcap", images), the browser sign-in's callback, connect links, the settings link
// and deep links into a section of the main window. Files and the settings link pass
// the signed-in gate; a file opened while signed out is kept by the gate and comes back
// after sign-in.
//
// One per process, created at GUI set-up. GUI thread only.
class URLRouter : public QObject
{
    Q_OBJECT
public:
    static inline const QString scheme = QStringLiteral("orvelo-desktop");
    // Posted by whoever receives links and files (the launch arguments, a later launch)
    // with "items": a QStringList of absolute URLs, in the order given.
    static inline const QString openRequestedNotification =
        QStringLiteral("com.orvelo.capture.openRequested");
    // Posted once the router listens, so that what arrived before can be handed over.
    static inline const QString readyNotification =
        QStringLiteral("com.orvelo.capture.urlRouterReady");

    // The alerts the router shows; by default message boxes.
    class Alerts
    {
    public:
        virtual ~Alerts() = default;
        virtual void inform(const QString &title, const QString &text) = 0;
        virtual void warn(const QString &title, const QString &text) = 0;
        // True when the user chose `accept`.
        virtual bool confirm(const QString &title, const QString &text, const QString &accept,
                             const QString &cancel) = 0;
    };
    // Modal message boxes, the alerts of the running application.
    static std::unique_ptr<Alerts> makeMessageBoxAlerts();

    struct Dependencies
    {
        AuthGate *gate = nullptr;
        OrveloAuthService *auth = nullptr;
        const UserDefaults *defaults = nullptr;
        // Shows the main window (brought to the front), on a section when given.
        std::function<void(std::optional<MainSection>)> openMainWindow;
        // Shows the Settings window, where the extension's settings link leads. Not
        // given: the main window's settings section.
        std::function<void()> openSettingsWindow;
        // Null: message boxes.
        Alerts *alerts = nullptr;
        // Imports an ".orvtour" file into the SOP library. Until the tour library
        // exists it is not given and such files are not opened.
        std::function<void(const QUrl &)> importTourFile;
        // Shows a capture in the inline annotation editor of the main window. Until the
        // capture coordinator exists it is not given; the main window still opens on the
        // screenshot section.
        std::function<void(const OpenedCapture &)> presentInlineEditor;
    };

    explicit URLRouter(Dependencies dependencies, NotificationCenter *notifications = nullptr,
                       QObject *parent = nullptr);
    ~URLRouter() override;

    // Several URLs at once, in the order given: files are routed now, links of the own
    // scheme after the current event, as they pass through the application's queue.
    void openURLs(const QList<QUrl> &urls);

    // The router: first matching route wins.
    void routeIncomingURL(const QUrl &url);

    void handleConnectLink(const QUrl &url);
    void handleDeepLink(const QUrl &url);
    void openOrvCapFile(const QUrl &url);
    void openImageFile(const QUrl &url);
    // The "Open…" action: an open dialog for captures, tours and images.
    void openFileFromMenu(QWidget *parent = nullptr);
    void presentOpenError(const QString &title, const std::exception *error);

    // The section a deep link names: its fragment when it has one, else its first
    // "section" item; nothing for another key or none.
    static std::optional<MainSection> deepLinkSection(const QUrl &url);

private:
    Alerts &alerts();
    void openMain(std::optional<MainSection> section);

    Dependencies m_deps;
    std::unique_ptr<Alerts> m_defaultAlerts;
};
