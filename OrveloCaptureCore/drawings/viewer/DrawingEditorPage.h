#pragma once

#include <QElapsedTimer>
#include <QUrl>
#include <QWebEnginePage>

class QWidget;

// The web page of one markup editor: it stays on the editor's own scheme. A web link the
// user clicks opens in the default browser; every other way off the page (script
// navigation, redirects, file: URLs, new windows) is refused.
//
// WebEngine reports a script's navigation as a link click, so a click counts as the
// user's only right after the user clicked or pressed a key in the view. And Chromium
// commits about:blank without asking: the page is loaded again when that happens.
class DrawingEditorPage : public QWebEnginePage
{
    Q_OBJECT

public:
    enum class Navigation { Allow, Refuse, OpenInBrowser };

    DrawingEditorPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    static Navigation navigationFor(const QUrl &url, bool userClickedLink);

    // Watches the user's clicks and keys in `view`, the view that shows this page.
    void watchUserInput(QWidget *view);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
    // A window-modal file dialog over the view's window for the page's file inputs.
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void returnToPage(const QUrl &url);

    QElapsedTimer m_userInput; // since the user last clicked or pressed a key
    QUrl m_pageUrl;            // the last address on the editor's scheme
};
