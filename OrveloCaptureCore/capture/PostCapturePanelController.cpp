#include "capture/PostCapturePanelController.h"

#include "annotation/SharedPNG.h"
#include "capture/CaptureHelpers.h"
#include "capture/ClipboardPNG.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/OffThread.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

Q_LOGGING_CATEGORY(lcHud, "com.orvelo.capture.CaptureHUD")

} // namespace

CaptureHUDController::CaptureHUDController(CaptureResult result, CaptureHUDActions actions,
                                           Clock &clock, QTemporaryDir *shareFolder,
                                           std::function<void()> onDismiss, QObject *parent)
    : QObject(parent), m_result(std::move(result)), m_actions(std::move(actions)), m_clock(clock),
      m_shareFolder(shareFolder), m_onDismiss(std::move(onDismiss))
{
}

void CaptureHUDController::setHovered(bool hovered)
{
    if (onHoverChange)
        onHoverChange(hovered);
}

void CaptureHUDController::dismiss()
{
    if (m_onDismiss)
        m_onDismiss();
}

void CaptureHUDController::annotate()
{
    // The panel goes first so the editor window is not opened under it. The result is
    // copied because dismissing destroys this controller.
    const CaptureResult result = m_result;
    const auto open = m_actions.annotate;
    dismiss();
    if (open)
        open(result);
}

void CaptureHUDController::save()
{
    const QImage image = m_result.image;
    const auto save = m_actions.save;
    if (save)
        save(image);
    dismiss();
}

void CaptureHUDController::pin()
{
    const CaptureResult result = m_result;
    const auto pin = m_actions.pin;
    if (pin)
        pin(result);
    dismiss();
}

void CaptureHUDController::copy()
{
    // The capture's own encoding, usually done by now; the clipboard is not kept
    // waiting for one still running.
    const std::shared_ptr<const SharedPNG> png =
        SharedPNG::reuseOrEncode(m_result.png, m_result.image);
    if (m_result.image.isNull() || (png->isFinished() && !png->wait())) {
        alert(copyFailedTitle, QStringLiteral("The screenshot could not be encoded as PNG."));
        return;
    }
    ClipboardPNG::offer(png);
    // On X11 the clipboard is a selection this process must own and keep serving; when
    // the server did not hand it over, nothing was copied.
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool owned =
        QGuiApplication::platformName() != QStringLiteral("xcb") || clipboard->ownsClipboard();
    if (!owned) {
        alert(copyFailedTitle, QStringLiteral("The clipboard could not be set. Please try again."));
        return;
    }
    dismiss();
}

QCoro::Task<std::optional<QString>> CaptureHUDController::prepareShareFile()
{
    QPointer<CaptureHUDController> self(this);
    const std::shared_ptr<const SharedPNG> png =
        SharedPNG::reuseOrEncode(m_result.png, m_result.image);
    const QString name = QStringLiteral("Capture ") +
                         CaptureHelpers::formattedTimestamp(m_clock.now()) + QStringLiteral(".png");
    const bool folderUsable = m_shareFolder && m_shareFolder->isValid();
    const QString path = folderUsable ? QDir(m_shareFolder->path()).filePath(name) : QString();
    struct Written
    {
        std::optional<QString> title;
        QString message;
    };
    // Encoding and writing a full screen take long enough to be felt; neither runs on
    // the GUI thread.
    auto work = [png, path, folderUsable]() -> Written {
        const std::optional<QByteArray> bytes = png->wait();
        if (!bytes)
            return {shareFailedTitle,
                    QStringLiteral("The screenshot could not be encoded as PNG.")};
        if (!folderUsable)
            return {shareFailedTitle,
                    QStringLiteral("No private temporary folder could be created.")};
        try {
            writeFileAtomically(path, *bytes);
        } catch (const FileWriteError &error) {
            qCWarning(lcHud) << "Could not write the share file:" << error.what();
            return {shareFailedTitle, error.userFacingMessage()};
        }
        return {};
    };
    const Written written = co_await runOffThread(work);
    if (!self)
        co_return std::nullopt;
    if (written.title) {
        self->alert(*written.title, written.message);
        co_return std::nullopt;
    }
    co_return path;
}

QString CaptureHUDController::title(ShareTarget target)
{
    switch (target) {
    case ShareTarget::CopyFile:
        return QStringLiteral("Copy File");
    case ShareTarget::OpenWithDefaultApplication:
        return QStringLiteral("Open With Default Application");
    case ShareTarget::Email:
        return QStringLiteral("Send by Email…");
    }
    return {};
}

QList<CaptureHUDController::ShareTarget> CaptureHUDController::availableShareTargets()
{
    QList<ShareTarget> targets{ShareTarget::CopyFile, ShareTarget::OpenWithDefaultApplication};
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty())
        targets.append(ShareTarget::Email);
    return targets;
}

bool CaptureHUDController::share(ShareTarget target, const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    switch (target) {
    case ShareTarget::CopyFile: {
        auto *data = new QMimeData;
        data->setUrls({url});
        // File managers paste a copied file from this form.
        data->setData(QStringLiteral("x-special/gnome-copied-files"),
                      QByteArrayLiteral("copy\n") + url.toEncoded());
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        if (QGuiApplication::platformName() == QStringLiteral("xcb") &&
            !QGuiApplication::clipboard()->ownsClipboard()) {
            alert(shareFailedTitle,
                  QStringLiteral("The clipboard could not be set. Please try again."));
            return false;
        }
        return true;
    }
    case ShareTarget::OpenWithDefaultApplication:
        if (!QDesktopServices::openUrl(url)) {
            alert(shareFailedTitle, QStringLiteral("No application could open the screenshot."));
            return false;
        }
        return true;
    case ShareTarget::Email: {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        // The path is one argument of its own; no shell sees it.
        if (program.isEmpty() ||
            !QProcess::startDetached(program, {QStringLiteral("--attach"), path})) {
            alert(shareFailedTitle, QStringLiteral("No e-mail application could be started."));
            return false;
        }
        return true;
    }
    }
    return false;
}

void CaptureHUDController::alert(const QString &title, const QString &message) const
{
    qCWarning(lcHud).noquote() << title << "—" << message;
    if (m_actions.alert) {
        m_actions.alert(title, message);
        return;
    }
    QMessageBox box(QMessageBox::Warning, title, title);
    box.setInformativeText(message);
    box.exec();
}
