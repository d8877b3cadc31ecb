#include "annotation/OrvCapDocument.h"
#include "composer/ComposerDialogs.h"
#include "composer/ComposerSession.h"
#include "foundation/SerialExecutor.h"
#include "settings/SettingsStore.h"
#include "tours/SopPersonalDataCheckQueue.h"
#include "tours/TourLocalStore.h"

#include <exception>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcScreenshots, "com.orvelo.capture.TourComposerView")

} // namespace

void ComposerSession::runSource(ScreenshotSource source, SourceTarget target)
{
    setShowAddSource(false);
    if (source == ScreenshotSource::importFile)
        importImage(std::move(target));
    else if (m_deps.handleSource)
        m_deps.handleSource(source, std::move(target));
}

ScreenshotSourcePopover::Options ComposerSession::sourceOptions(SourceTarget target)
{
    const auto shown = [this](HotkeyAction action) {
        const QString hint = hotkeyHint(action);
        return hint.isEmpty() ? QStringLiteral("\u2014") : hint;
    };
    ScreenshotSourcePopover::Options options;
    options.canCapture = takesScreenshots();
    options.fullScreenShortcut = shown(HotkeyAction::CaptureFullScreen);
    options.areaShortcut = shown(HotkeyAction::CaptureRegion);
    options.windowShortcut = shown(HotkeyAction::CaptureWindow);
    QPointer<ComposerSession> self(this);
    options.onPick = [self, target](ScreenshotSource source) {
        if (self)
            self->runSource(source, target);
    };
    return options;
}

std::optional<QString> ComposerSession::importProblem(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        return QStringLiteral("The file is not a PNG or JPEG image.");
    // The size comes from the header, before any pixel is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return QStringLiteral("The image has no size.");
    if (qint64(size.width()) * size.height() > OrvCapDocument::maxBasePixels)
        return QStringLiteral("The image is larger than %1 pixels.")
            .arg(OrvCapDocument::maxBasePixels);
    if (reader.read().isNull())
        return QStringLiteral("The image could not be read: %1").arg(reader.errorString());
    return std::nullopt;
}

void ComposerSession::importImage(SourceTarget target)
{
    if (!m_deps.dialogs)
        return;
    ComposerDialogs::OpenPanel panel;
    panel.message = QStringLiteral("Choose a screenshot");
    panel.filter = QStringLiteral("Images (*.png *.jpg *.jpeg)");
    const std::optional<QString> path = m_deps.dialogs->chooseOpenFile(panel);
    if (!path)
        return;
    // Only a regular file, read to one byte past what a screenshot may be: a pipe or a
    // device would block or never end.
    if (!QFileInfo(*path).isFile()) {
        m_deps.dialogs->warn(importFailedTitle, QStringLiteral("The file is not a regular file."));
        return;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray data = file.read(OrvCapDocument::maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return;
    if (data.size() > OrvCapDocument::maxFileBytes) {
        m_deps.dialogs->warn(importFailedTitle,
                             QStringLiteral("The image is larger than %1.")
                                 .arg(QLocale().formattedDataSize(OrvCapDocument::maxFileBytes)));
        return;
    }
    // Decoded before anything is stored: a file that is no usable image adds nothing.
    if (const std::optional<QString> problem = importProblem(data)) {
        m_deps.dialogs->warn(importFailedTitle, *problem);
        return;
    }
    applyImage(data, target, QFileInfo(*path).fileName());
}

void ComposerSession::applyImage(const QByteArray &data, const SourceTarget &target,
                                 const std::optional<QString> &label)
{
    const QString shotId = target.replacedShotId ? *target.replacedShotId : addShot();
    applyImageData(data, shotId, label);
}

QString ComposerSession::addShot()
{
    const TourShot shot; // a fresh id, a browser page, no image yet
    edit([shot](TourLocalMetadata &tour) { tour.shots.append(shot); });
    addStep(shot.id);
    return shot.id;
}

void ComposerSession::applyImageData(const QByteArray &data, const QString &shotId,
                                     const std::optional<QString> &label)
{
    // A check still running on the previous image must not bring its result back.
    m_checkQueue->imageReplaced(shotId);
    const bool hidePersonalData = m_deps.settings && m_deps.settings->sopHidePersonalData();
    edit([&](TourLocalMetadata &tour) {
        for (TourShot &shot : tour.shots) {
            if (shot.id != shotId)
                continue;
            shot.kindRaw = QStringLiteral("browser");
            shot.hasOriginal = true;
            // The drawing of the old picture goes with it.
            shot.hasAnnotated = false;
            shot.isDirtyScreenshot = true;
            shot.screenshotAttachmentId.reset();
            if (label && shot.label.isEmpty())
                shot.label = *label;
            if (hidePersonalData) {
                shot.personalDataCheckPending = true;
                shot.autoHiddenCount.reset();
            }
            break;
        }
    });
    storeImage(data, shotId);
}

QCoro::Task<> ComposerSession::storeImage(QByteArray data, QString shotId)
{
    QPointer<ComposerSession> self(this);
    // Behind the record's write: the old files go, then the new original is written.
    std::shared_ptr<TourLocalStore> store = m_store;
    std::shared_ptr<SerialExecutor> writes = m_writes;
    auto job = [store, shotId, data]() -> QCoro::Task<> {
        co_await store->removeShotFiles(shotId);
        co_await store->saveOriginal(data, shotId);
    };
    try {
        co_await writes->run(job);
    } catch (const std::exception &error) {
        qCCritical(lcScreenshots, "Failed to set shot image: %s", error.what());
    } catch (...) {
        qCCritical(lcScreenshots, "Failed to set shot image");
    }
    if (!self)
        co_return;
    if (m_documents.remove(shotId) > 0) {
        m_flushedRevisions.remove(shotId);
        Q_EMIT documentsChanged();
    }
    // The new picture waits for its check (when hiding is on) before it opens again.
    co_await runPersonalDataCheck();
    if (!self)
        co_return;
    co_await loadDrawDocIfNeeded(shotId);
}
