#include "capture/SaveToDisk.h"

#include "annotation/AnnotationDocument.h"
#include "capture/CaptureHelpers.h"
#include "foundation/Clock.h"
#include "foundation/OffThread.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

Q_LOGGING_CATEGORY(lcSave, "com.orvelo.capture.CaptureCoordinator")

} // namespace

SaveToDisk::SaveToDisk(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

QString SaveToDisk::defaultFileName(const QDateTime &moment)
{
    return QStringLiteral("Capture ") + CaptureHelpers::formattedTimestamp(moment) +
           QStringLiteral(".png");
}

std::optional<QString> SaveToDisk::writePng(const QImage &image, const QString &path)
{
    const std::optional<QByteArray> png = AnnotationDocument::encodePNG(image);
    if (!png)
        return QStringLiteral("The image could not be encoded as PNG.");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(*png) != png->size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

void SaveToDisk::save(const QImage &image)
{
    const QString proposed = defaultFileName(m_clock.now());
    QPointer<SaveToDisk> self(this);
    auto done = [self, image](std::optional<QString> path) {
        if (!self || !path || path->isEmpty())
            return;
        // Encoding, writing and syncing a full screen take long enough to be felt;
        // they run off the GUI thread and the outcome is told when they are done.
        [](QPointer<SaveToDisk> self, QImage image, QString path) -> QCoro::Task<> {
            auto write = [image, path] { return writePng(image, path); };
            const std::optional<QString> failure = co_await runOffThread(write);
            if (!self)
                co_return;
            if (failure) {
                qCCritical(lcSave, "Failed to save capture: %s", qUtf8Printable(*failure));
                self->showAlert(QStringLiteral("“%1” could not be written: %2")
                                    .arg(QFileInfo(path).fileName(), *failure));
                Q_EMIT self->finished(path, false);
                co_return;
            }
            self->m_lastDirectory = QFileInfo(path).absolutePath();
            Q_EMIT self->finished(path, true);
        }(self, image, *path);
    };
    if (m_chooser)
        m_chooser(proposed, done);
    else
        chooseWithDialog(proposed, done);
}

void SaveToDisk::chooseWithDialog(const QString &proposedName,
                                  std::function<void(std::optional<QString>)> done)
{
    QString directory = m_lastDirectory;
    if (directory.isEmpty() || !QDir(directory).exists())
        directory = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (directory.isEmpty() || !QDir(directory).exists())
        directory = QDir::homePath();
    auto *dialog = new QFileDialog(nullptr, QStringLiteral("Save Capture"), directory);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PNG image (*.png)"));
    dialog->setDefaultSuffix(QStringLiteral("png"));
    dialog->selectFile(proposedName);
    // The dialog asks before replacing a file (its default).
    auto answered = std::make_shared<bool>(false);
    connect(dialog, &QFileDialog::fileSelected, this, [done, answered](const QString &path) {
        *answered = true;
        done(path);
    });
    connect(dialog, &QFileDialog::finished, this, [done, answered](int) {
        if (!*answered)
            done(std::nullopt);
    });
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}

void SaveToDisk::showAlert(const QString &message)
{
    if (m_alert) {
        m_alert(failureTitle, message);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, failureTitle, failureTitle);
    box->setInformativeText(message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
