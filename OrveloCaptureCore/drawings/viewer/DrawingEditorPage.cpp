#include "drawings/viewer/DrawingEditorPage.h"

#include "drawings/viewer/DrawingEditorScheme.h"

#include <QChildEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

Q_DECLARE_LOGGING_CATEGORY(lcDrawingEditor)

namespace {

// How long after the user's click or key press a link click still counts as theirs: the
// input reaches the page and comes back as a navigation within a few frames.
constexpr qint64 userLinkWindowMs = 2000;

} // namespace

DrawingEditorPage::DrawingEditorPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(this, &QWebEnginePage::urlChanged, this, &DrawingEditorPage::returnToPage);
}

void DrawingEditorPage::watchUserInput(QWidget *view)
{
    // WebEngine's input widget is a child of the view, made again when the renderer is.
    view->installEventFilter(this);
    for (QWidget *child : view->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool DrawingEditorPage::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType())
            child->installEventFilter(this);
        break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
        m_userInput.start();
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)
            m_userInput.start();
        break;
    }
    default:
        break;
    }
    return QWebEnginePage::eventFilter(watched, event);
}

void DrawingEditorPage::returnToPage(const QUrl &url)
{
    if (url.scheme() == QLatin1String(DrawingEditorScheme::name)) {
        m_pageUrl = url;
        return;
    }
    if (url.isEmpty() || !m_pageUrl.isValid())
        return;
    qCWarning(lcDrawingEditor) << "The page went to" << url.scheme()
                               << "without asking; loading it again";
    load(m_pageUrl);
}

DrawingEditorPage::Navigation DrawingEditorPage::navigationFor(const QUrl &url,
                                                               bool userClickedLink)
{
    const QString scheme = url.scheme();
    if (url.isEmpty() || !url.isValid())
        return Navigation::Refuse;
    if (scheme == QLatin1String(DrawingEditorScheme::name))
        return Navigation::Allow;
    if (scheme == u"http" || scheme == u"https")
        return userClickedLink ? Navigation::OpenInBrowser : Navigation::Refuse;
    return Navigation::Refuse;
}

bool DrawingEditorPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool)
{
    const bool userClickedLink = type == NavigationTypeLinkClicked && m_userInput.isValid() &&
                                 m_userInput.elapsed() < userLinkWindowMs;
    switch (navigationFor(url, userClickedLink)) {
    case Navigation::Allow:
        return true;
    case Navigation::OpenInBrowser:
        // One click opens one link.
        m_userInput.invalidate();
        qCInfo(lcDrawingEditor) << "Opening a clicked link in the browser:" << url.host();
        QDesktopServices::openUrl(url);
        return false;
    case Navigation::Refuse:
        break;
    }
    qCInfo(lcDrawingEditor) << "Refused a navigation to" << url.scheme() << "of type" << type;
    return false;
}

QWebEnginePage *DrawingEditorPage::createWindow(WebWindowType)
{
    return nullptr;
}

QStringList DrawingEditorPage::chooseFiles(FileSelectionMode mode, const QStringList &,
                                           const QStringList &)
{
    QWebEngineView *view = QWebEngineView::forPage(this);
    QWidget *window = view ? view->window() : nullptr;
    QFileDialog dialog(window);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Files only, never a folder; several only when the input asks for several.
    dialog.setFileMode(mode == FileSelectOpenMultiple ? QFileDialog::ExistingFiles
                                                      : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void DrawingEditorPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level,
                                                 const QString &message, int lineNumber,
                                                 const QString &sourceID)
{
    const QString where = sourceID + u':' + QString::number(lineNumber);
    if (level == ErrorMessageLevel)
        qCWarning(lcDrawingEditor).noquote() << "Page:" << message << where;
    else
        qCDebug(lcDrawingEditor).noquote() << "Page:" << message << where;
}
