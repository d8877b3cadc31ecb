#include "app/URLRouter.h"

#include "account/AuthGate.h"
#include "account/ConnectLink.h"
#include "account/OrveloAuthService.h"
#include "annotation/AnnotationDocument.h"
#include "api/UserFacingMessage.h"
#include "settings/SettingsKeys.h"
#include "foundation/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcRouter, "com.orvelo.capture.AppDelegate")

namespace {

const QString cantConnectTitle = QStringLiteral("Can't connect");
const QString cantConnectText = QStringLiteral(
    "This link can't be used to connect Orvelo Desktop. Enter your Orvelo address instead.");

class MessageBoxAlerts final : public URLRouter::Alerts
{
public:
    void inform(const QString &title, const QString &text) override
    {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok);
        box.exec();
    }
    void warn(const QString &title, const QString &text) override
    {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
        box.exec();
    }
    bool confirm(const QString &title, const QString &text, const QString &accept,
                 const QString &cancel) override
    {
        QMessageBox box(QMessageBox::Question, title, text);
        QAbstractButton *yes = box.addButton(accept, QMessageBox::AcceptRole);
        box.addButton(cancel, QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == yes;
    }
};

bool isOwnScheme(const QUrl &url)
{
    return url.scheme().toLower() == URLRouter::scheme;
}

// A server named for the user: its host, or the whole address when it has none.
QString serverName(const QString &address)
{
    const QUrl url(address);
    return url.host().isEmpty() ? address : url.host();
}

} // namespace

URLRouter::URLRouter(Dependencies dependencies, NotificationCenter *notifications, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    if (!notifications)
        return;
    notifications->observe(openRequestedNotification, this, [this](const QVariantMap &info) {
        QList<QUrl> urls;
        const QStringList items = info.value(QStringLiteral("items")).toStringList();
        for (const QString &item : items) {
            const QUrl url(item, QUrl::StrictMode);
            if (url.isValid() && !url.isRelative())
                urls.append(url);
        }
        openURLs(urls);
    });
    // Announced once the caller has finished wiring, so that early items never meet a
    // half-built application.
    QPointer<NotificationCenter> center(notifications);
    QTimer::singleShot(0, this, [center] {
        if (center)
            center->post(readyNotification);
    });
}

URLRouter::~URLRouter() = default;

std::unique_ptr<URLRouter::Alerts> URLRouter::makeMessageBoxAlerts()
{
    return std::make_unique<MessageBoxAlerts>();
}

URLRouter::Alerts &URLRouter::alerts()
{
    if (m_deps.alerts)
        return *m_deps.alerts;
    if (!m_defaultAlerts)
        m_defaultAlerts = std::make_unique<MessageBoxAlerts>();
    return *m_defaultAlerts;
}

void URLRouter::openMain(std::optional<MainSection> section)
{
    if (m_deps.openMainWindow)
        m_deps.openMainWindow(section);
}

void URLRouter::openURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        if (!isOwnScheme(url)) {
            routeIncomingURL(url);
            continue;
        }
        // Links go through the event queue, so they are routed after the documents
        // that came with them and never inside the caller's callback.
        QTimer::singleShot(0, this, [this, url] { routeIncomingURL(url); });
    }
}

void URLRouter::routeIncomingURL(const QUrl &url)
{
    if (url.isLocalFile()) {
        if (!m_deps.gate->ensureLoggedIn(AuthGate::Reason::openFile, url))
            return;
        const QString extension = QFileInfo(url.toLocalFile()).suffix().toLower();
        if (extension == u"orvtour") {
            if (m_deps.importTourFile) {
                QPointer<URLRouter> self(this);
                QTimer::singleShot(0, this, [self, url] {
                    if (self && self->m_deps.importTourFile)
                        self->m_deps.importTourFile(url);
                });
            } else {
                qCWarning(lcRouter) << "Tour files cannot be opened in this build yet";
            }
        } else if (extension == u"orvcap") {
            openOrvCapFile(url);
        } else if (extension == u"png" || extension == u"jpg" || extension == u"jpeg") {
            openImageFile(url);
        }
        return;
    }
    if (isOwnScheme(url)) {
        const QString host = url.host().toLower();
        if (host == u"auth-callback") {
            // The link carries the one-time code: it is never logged.
            if (m_deps.auth)
                m_deps.auth->handleCallback(url);
            return;
        }
        if (host == u"connect") {
            handleConnectLink(url);
            return;
        }
        if (host == u"settings") {
            if (!m_deps.gate->ensureLoggedIn(AuthGate::Reason::general))
                return;
            if (m_deps.openSettingsWindow)
                m_deps.openSettingsWindow();
            else
                openMain(MainSection::settings);
            return;
        }
    }
    handleDeepLink(url);
}

std::optional<MainSection> URLRouter::deepLinkSection(const QUrl &url)
{
    QString key;
    if (url.hasFragment()) {
        key = url.fragment(QUrl::FullyDecoded);
    } else {
        const QList<std::pair<QString, QString>> items =
            QUrlQuery(url).queryItems(QUrl::FullyDecoded);
        for (const auto &[name, value] : items) {
            if (name == u"section") {
                key = value;
                break;
            }
        }
    }
    key = key.toLower();
    if (key == u"composer" || key == u"sop" || key == u"tours")
        return MainSection::sop;
    if (key == u"record")
        return MainSection::record;
    if (key == u"screenshot" || key == u"capture")
        return MainSection::screenshot;
    return std::nullopt;
}

void URLRouter::handleDeepLink(const QUrl &url)
{
    if (!isOwnScheme(url))
        return;
    openMain(deepLinkSection(url));
}

void URLRouter::handleConnectLink(const QUrl &url)
{
    AuthGate &gate = *m_deps.gate;
    const std::optional<QString> server = ConnectLink::server(url);
    if (!server) {
        qCCritical(lcRouter).noquote() << "Connect link refused:" << url.toString();
        if (gate.isLoggedIn()) {
            alerts().inform(cantConnectTitle, cantConnectText);
        } else {
            gate.setMessage(cantConnectText);
            openMain(std::nullopt);
        }
        return;
    }

    const QString current = m_deps.defaults->string(SettingsKeys::odooUrl).value_or(QString());
    const QString currentHost = serverName(current);
    const QString newHost = serverName(*server);
    if (gate.isLoggedIn()) {
        if (ConnectLink::sameServer(current, *server)) {
            openMain(std::nullopt);
            return;
        }
        if (gate.isTracking()) {
            alerts().inform(QStringLiteral("Stop tracking first"),
                            QStringLiteral("Orvelo Desktop is tracking time on ") + currentHost +
                                QStringLiteral(". Stop tracking, then connect to ") + newHost +
                                QStringLiteral(" again."));
            return;
        }
        const bool switching = alerts().confirm(
            QStringLiteral("Switch to ") + newHost + u'?',
            QStringLiteral("Orvelo Desktop is signed in to ") + currentHost +
                QStringLiteral(". Switching signs you out there and logs you in to ") + newHost +
                u'.',
            QStringLiteral("Switch"), QStringLiteral("Cancel"));
        // The alert ran the event loop: the state may have changed meanwhile.
        if (!switching || !gate.isLoggedIn() || gate.isTracking())
            return;
        gate.store().logout();
        gate.setMessage(std::nullopt);
        gate.refresh();
    } else if (!current.trimmed().isEmpty() && !ConnectLink::sameServer(current, *server)) {
        // A link must not quietly replace the address this computer was connected to.
        const bool replacing =
            alerts().confirm(QStringLiteral("Switch to ") + newHost + u'?',
                             QStringLiteral("Orvelo Desktop was last connected to ") + currentHost +
                                 QStringLiteral(". Logging in to ") + newHost +
                                 QStringLiteral(" replaces that address."),
                             QStringLiteral("Switch"), QStringLiteral("Cancel"));
        if (!replacing || gate.isLoggedIn())
            return;
    }

    gate.setMessage(std::nullopt);
    openMain(std::nullopt);
    if (m_deps.auth)
        m_deps.auth->beginLogin(*server);
}

void URLRouter::openOrvCapFile(const QUrl &url)
{
    std::shared_ptr<AnnotationDocument> document;
    try {
        document = AnnotationDocument::loadOrvCap(url.toLocalFile());
    } catch (const std::exception &error) {
        presentOpenError(QStringLiteral("Could not open file"), &error);
        return;
    }
    const QFileInfo file(url.toLocalFile());
    OpenedCapture capture{document->baseImage(), file.completeBaseName(),
                          QDateTime::currentDateTime(), url.adjusted(QUrl::NormalizePathSegments),
                          document};
    if (m_deps.presentInlineEditor)
        m_deps.presentInlineEditor(capture);
    else
        qCWarning(lcRouter) << "The inline editor is not part of this build yet";
    openMain(MainSection::screenshot);
}

void URLRouter::openImageFile(const QUrl &url)
{
    QImageReader reader(url.toLocalFile());
    const QImage image = reader.read();
    if (image.isNull()) {
        alerts().warn(QStringLiteral("Could not open image"), QString());
        return;
    }
    const QFileInfo file(url.toLocalFile());
    OpenedCapture capture{image, file.completeBaseName(), QDateTime::currentDateTime(),
                          url.adjusted(QUrl::NormalizePathSegments), nullptr};
    if (m_deps.presentInlineEditor)
        m_deps.presentInlineEditor(capture);
    else
        qCWarning(lcRouter) << "The inline editor is not part of this build yet";
    openMain(MainSection::screenshot);
}

void URLRouter::openFileFromMenu(QWidget *parent)
{
    if (!m_deps.gate->ensureLoggedIn(AuthGate::Reason::openFile))
        return;
    auto *dialog = new QFileDialog(parent, QStringLiteral("Open"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(
        QStringLiteral("Captures, SOPs and images (*.orvcap *.orvtour *.png *.jpg *.jpeg)"));
    QPointer<URLRouter> self(this);
    // fileSelected, not urlSelected: Qt's own dialog (used where the desktop offers
    // none) announces only files.
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &path) {
        const QUrl url = QUrl::fromLocalFile(path);
        if (!self || path.isEmpty())
            return;
        QTimer::singleShot(0, self, [self, url] {
            if (self)
                self->routeIncomingURL(url);
        });
    });
    dialog->open();
}

void URLRouter::presentOpenError(const QString &title, const std::exception *error)
{
    if (error)
        qCCritical(lcRouter).noquote()
            << QStringLiteral("presentOpenError [%1]:").arg(title) << error->what();
    alerts().warn(title, error ? userFacingMessage(*error) : QString());
}
