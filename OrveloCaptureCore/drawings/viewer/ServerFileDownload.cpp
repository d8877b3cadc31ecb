#include "drawings/viewer/ServerFileDownload.h"

#include "api/NetworkError.h"
#include "api/OdooAPIClient.h"
#include "api/OdooAPIClientCall.h"
#include "api/UserFacingMessage.h"
#include "drawings/viewer/ViewerSession.h"
#include "foundation/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsStore.h"

#include <chrono>
#include <memory>
#include <utility>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

constexpr std::chrono::milliseconds serverFileTimeout{60'000};

// Literals stay out of coroutine bodies (GCC 12).
QByteArray downloadMethod()
{
    return QByteArrayLiteral("GET");
}

QString temporaryTemplate(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".orvelo-download-XXXXXX"));
}

CallError refused()
{
    return {QStringLiteral("Only files from your Orvelo server can be opened."), 400};
}

CallError notDownloaded()
{
    return {QStringLiteral("The file could not be downloaded."), 400};
}

QUrl configuredBase(const SettingsStore &settings)
{
    return QUrl(OdooAPIClient::trimmedOfSlashes(
                    settings.defaults().string(SettingsKeys::odooUrl).value_or(QString())),
                QUrl::StrictMode);
}

bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

QCoro::Task<DownloadedServerFile> OdooAPIClient::downloadServerFile(const QUrl &urlRef,
                                                                    const QString &folderRef)
{
    const QUrl url = urlRef;
    const QString folder = folderRef;
    const QUrl base = configuredBase(m_settings);

    QNetworkRequest request(url);
    const QString key = apiKey();
    if (!key.isEmpty() && ViewerSession::sameOrigin(url, base))
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    Call call{downloadMethod(), QString(), std::monostate(), std::nullopt};
    call.prepared = request;
    call.origin = base;
    call.timeout = serverFileTimeout;
    // Beside its destination, so that keeping it is a rename.
    auto received = std::make_shared<QTemporaryFile>(temporaryTemplate(folder));
    if (!received->open())
        throw FileWriteError(
            QStringLiteral("The download could not be started: %1").arg(received->errorString()));
    call.sink = received;

    const HttpAnswer answer = co_await perform(std::move(call));
    DownloadedServerFile file{answer.status, QString(),
                              ViewerSession::suggestedFilename(answer.contentDisposition, url)};
    if (answer.status == 200) {
        if (!received->flush())
            throw FileWriteError(QStringLiteral("The download could not be written: %1")
                                     .arg(received->errorString()));
        received->setAutoRemove(false);
        file.temporaryPath = received->fileName();
        received->close();
    }
    co_return file;
}

ServerFileDownload::ServerFileDownload(SettingsStore &settings, OdooAPIClient &client,
                                       Reveal reveal, QString downloadsFolder)
    : m_settings(settings), m_client(client), m_reveal(std::move(reveal)),
      m_downloadsFolder(std::move(downloadsFolder))
{
}

QString ServerFileDownload::folder() const
{
    return m_downloadsFolder.isEmpty()
               ? QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)
               : m_downloadsFolder;
}

QCoro::Task<CallOutcome> ServerFileDownload::open(const QString &pageTextRef)
{
    const QString pageText = pageTextRef;
    // The link is taken on its own, never resolved against the server: only an absolute
    // address on the server's origin gets the key.
    const QUrl base = configuredBase(m_settings);
    const QUrl url(pageText, QUrl::StrictMode);
    if (!base.isValid() || !url.isValid() || !ViewerSession::sameOrigin(url, base))
        co_return refused();

    const QString downloads = folder();
    DownloadedServerFile file;
    std::exception_ptr failure;
    try {
        if (!QDir().mkpath(downloads))
            throw FileWriteError(QStringLiteral("The Downloads folder could not be created"));
        file = co_await m_client.downloadServerFile(url, downloads);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return CallError{friendly(failure), 0};
    // Whatever happens below, the received file does not stay behind under its
    // temporary name.
    const auto cleanup = qScopeGuard([&file] {
        if (!file.temporaryPath.isEmpty())
            QFile::remove(file.temporaryPath);
    });
    if (file.status != 200)
        co_return notDownloaded();

    QString stored;
    try {
        stored = store(file.temporaryPath, downloads, file.suggestedName);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return CallError{friendly(failure), 0};
    if (m_reveal)
        m_reveal(stored);
    co_return JsonValue();
}

QString ServerFileDownload::store(const QString &temporary, const QString &folder,
                                  const QString &name)
{
    // A name can be taken between the look and the move (another download, the user);
    // rename and copy never replace a file, so that case just tries the next free name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString destination = ViewerSession::downloadURL(folder, name, taken);
        if (QFile::rename(temporary, destination))
            return destination;
        if (taken(destination))
            continue;
        // Across file systems.
        if (QFile::copy(temporary, destination))
            return destination;
        if (!taken(destination))
            break;
    }
    throw FileWriteError(
        QStringLiteral("The downloaded file could not be stored in %1").arg(folder));
}

QString ServerFileDownload::friendly(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const NetworkError &network) {
        switch (network.code()) {
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
            return QStringLiteral("You're offline or Orvelo can't be reached. Turn on Keep "
                                  "offline to have a copy you can mark up.");
        default:
            break;
        }
    } catch (...) {
    }
    return userFacingMessage(error);
}
