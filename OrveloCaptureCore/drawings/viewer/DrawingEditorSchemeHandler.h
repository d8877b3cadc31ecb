#pragma once

#include <functional>

#include <QString>
#include <QWebEngineUrlSchemeHandler>

// Serves the markup editor page's own files and the sheet's PDF ("/sheet.pdf") under
// the editor's scheme. Every answer is streamed from disk (or the resources) when asked;
// anything it cannot serve fails as not found, whatever the reason.
class DrawingEditorSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    // `sheetFile` gives the current sheet file's path, empty while there is none; it
    // may be called on any thread.
    DrawingEditorSchemeHandler(QString folder, std::function<QString()> sheetFile,
                               QObject *parent = nullptr);

    void requestStarted(QWebEngineUrlRequestJob *job) override;

private:
    const QString m_folder;
    const std::function<QString()> m_sheetFile;
};
