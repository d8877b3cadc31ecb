#include "history/CaptureGalleryActions.h"

#include "history/CaptureResult.h"
#include "history/CaptureHistory.h"
#include "history/DesktopFileManager.h"
#include "foundation/OffThread.h"
#include "ui/ConfirmationAlert.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <qcoro/qcorotask.h>

void CaptureGalleryActions::copy(const QImage &image) const
{
    if (copyImage)
        copyImage(image);
}

void CaptureGalleryActions::reveal(const QString &filePath) const
{
    if (revealFile)
        revealFile(filePath);
    else
        DesktopFileManager::revealFile(filePath);
}

void CaptureGalleryActions::open(const QString &folder) const
{
    if (openFolder)
        openFolder(folder);
    else
        DesktopFileManager::openFolder(folder);
}

std::optional<CaptureHistoryEntry> CaptureGalleryActions::currentEntry(const CaptureHistory &history,
                                                                      const CaptureHistoryEntry &entry)
{
    return history.entryForDocument(entry.filePath);
}

std::optional<QImage> CaptureGalleryActions::readFullImage(const CaptureHistoryEntry &entry)
{
    QFile file(entry.fullImagePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

void CaptureGalleryActions::withFullImage(const CaptureHistoryEntry &entry, QObject *context,
                                          std::function<void(const QImage &)> then)
{
    [](CaptureHistoryEntry entry, QPointer<QObject> context,
       std::function<void(const QImage &)> then) -> QCoro::Task<> {
        auto read = [entry] { return readFullImage(entry); };
        const std::optional<QImage> image = co_await runOffThread(read);
        if (image && context)
            then(*image);
    }(entry, QPointer<QObject>(context), std::move(then));
}

CaptureResult CaptureGalleryActions::captureOf(const CaptureHistoryEntry &entry, const QImage &image)
{
    return CaptureResult{QUuid::createUuid(), image, CaptureSource::custom(entry.sourceDescription),
                         QDateTime::currentDateTime(), std::nullopt};
}

void CaptureGalleryActions::openConfirmation(QMessageBox *alert, QAbstractButton *confirm,
                                             QObject *context,
                                             std::function<void(bool confirmed)> finished)
{
    ConfirmationAlert::prepare(alert);
    ConfirmationAlert::open(alert, confirm, context, std::move(finished));
}

void CaptureGalleryActions::removeCurrent(CaptureHistory &history, const CaptureHistoryEntry &entry)
{
    const std::optional<CaptureHistoryEntry> current = currentEntry(history, entry);
    if (!current)
        return;
    QPointer<CaptureHistory> target(&history);
    const QUuid id = current->id;
    [](QPointer<CaptureHistory> history, QUuid id) -> QCoro::Task<> {
        if (history)
            co_await history->remove(id);
    }(target, id);
}
