#include "drawings/viewer/DrawingEditorSchemeHandler.h"

#include "drawings/viewer/DrawingEditorBridge.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QWebEngineUrlRequestJob>

namespace {

// The whole file, or none when it is not a readable regular file.
std::optional<QByteArray> readWhole(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

} // namespace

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

    std::optional<QByteArray> data = readWhole(file);
    if (!data) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto *body = new QBuffer;
    body->setData(std::move(*data));
    body->open(QIODevice::ReadOnly);
    // WebEngine reads the body after this returns, for as long as the job lives.
    connect(job, &QObject::destroyed, body, &QObject::deleteLater);
    job->reply(mime, body);
}
