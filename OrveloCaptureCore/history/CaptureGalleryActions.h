#pragma once

#include "history/CaptureHistoryEntry.h"

#include <QImage>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class CaptureHistory;
class QAbstractButton;
class QMessageBox;
class QObject;
struct CaptureResult;

// What the screenshot gallery and the capture history window ask of other parts of the
// application: the editors, pinning, the clipboard, the save dialog and the file
// manager. The capture editors supply them. An empty action does nothing; empty reveal
// and folder actions use the desktop's file manager.
struct CaptureGalleryActions
{
    // The main window's inline editor on the entry's document.
    std::function<void(const CaptureHistoryEntry &)> openInlineEditor;
    // The annotation editor window on a capture; its edits go to the entry `entryID`.
    std::function<void(const CaptureResult &, const QUuid &entryID)> openAnnotationEditor;
    std::function<void(const CaptureResult &)> pinToScreen;
    // Puts the image on the clipboard as the captures are.
    std::function<void(const QImage &)> copyImage;
    // Asks where to save the image as PNG and writes it there.
    std::function<void(const QImage &)> saveImage;
    std::function<void(const QString &filePath)> revealFile;
    std::function<void(const QString &folder)> openFolder;

    void copy(const QImage &image) const;
    void reveal(const QString &filePath) const;
    void open(const QString &folder) const;

    // The history's present entry for the same document. Ids are renewed by every
    // reload, so a copy kept from before one is matched by its file; nothing when the
    // document is no longer listed.
    static std::optional<CaptureHistoryEntry> currentEntry(const CaptureHistory &history,
                                                           const CaptureHistoryEntry &entry);

    // The entry's flattened image, read whole from its cached full-size file; nothing
    // when the file is missing or is no image.
    static std::optional<QImage> readFullImage(const CaptureHistoryEntry &entry);
    // The same, read and decoded off the GUI thread; `then` runs on the GUI thread with
    // the image while `context` lives, and not at all when there is none.
    static void withFullImage(const CaptureHistoryEntry &entry, QObject *context,
                              std::function<void(const QImage &)> then);
    // A capture of the entry for the editor and the pin: a new id, the image, the
    // entry's name as its source and the current time.
    static CaptureResult captureOf(const CaptureHistoryEntry &entry, const QImage &image);

    // Opens `alert` window-modal with Cancel as its default; it deletes itself when
    // closed and tells `finished`, while `context` lives, whether `confirm` closed it.
    static void openConfirmation(QMessageBox *alert, QAbstractButton *confirm, QObject *context,
                                 std::function<void(bool confirmed)> finished);
    // Removes the history's present entry for the entry's document, if it is still
    // listed; the removal is dropped should the history go first.
    static void removeCurrent(CaptureHistory &history, const CaptureHistoryEntry &entry);
};
