#include "drawings/viewer/DrawingEditorSchemeHandler.h"

#include "drawings/viewer/DrawingEditorBridge.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

DrawingEditorSchemeHandler::DrawingEditorSchemeHandler(QString folder,
                                                       std::function<QString()> sheetFile,
                                                       QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_folder(std::move(folder)),
      m_sheetFile(std::move(sheetFile))
{
}

void DrawingEditorSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    if (url.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }

    // Only the path counts: the host, the query and the fragment are not read.
    const QString path = url.path(QUrl::FullyDecoded);
    QString file;
    QByteArray mime;
    if (path == u"/sheet.pdf") {
        file = m_sheetFile();
        mime = QByteArrayLiteral("application/pdf");
    } else if (const auto page = DrawingEditorBridge::pageFile(path, m_folder)) {
        file = page->path;
        mime = page->mime;
    }

    // Streamed from the disk as WebEngine reads it: a sheet may be hundreds of
    // megabytes, and reading it whole would hold the GUI thread and the memory.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *body = new QFile(file, job);
    if (!body->open(QIODevice::ReadOnly)) {
        delete body;
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // WebEngine reads the body after this returns, for as long as the job lives.
    job->reply(mime, body);
}
