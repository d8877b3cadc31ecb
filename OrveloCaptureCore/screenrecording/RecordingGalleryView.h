#pragma once

#include "recording/RecordingHistoryEntry.h"

#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

class GalleryGroupView;
class QMessageBox;
class RecordingCard;
class RecordingHistory;
class SettingsStore;

// The recordings gallery below the record section's menu: "Recent" holds the
// recordings not trimmed and "Saved" the ones trimmed since the store last read its
// folder, each showing its 12 newest as cards in date sections, with the full count and
// a link to the Recordings folder. Cards play, trim (MP4 only), reveal and delete after
// a confirmation. It follows the store: every change of its entries rebuilds the
// groups.
//
// Work on a recording is tied to its file, not to the entry's id: ids are renewed by
// every reload of the folder, and a trim or a confirmation may outlast one.
class RecordingGalleryView : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int cardsPerGroup = 12;

    static inline const QString deleteTitle = QStringLiteral("Delete this recording?");
    static inline const QString deleteMessage =
        QStringLiteral("This removes the recording from your library. This can\u2019t be undone.");

    // What the gallery asks of the rest of the application. Empty play, reveal and
    // folder actions use the desktop's default application and file manager; without a
    // trim editor nothing opens.
    struct Actions
    {
        std::function<void(const QString &path)> play;
        std::function<void(const QString &path)> reveal;
        std::function<void(const QString &folder)> openFolder;
        // Opens the trim editor on the recording; the editor calls `onSaved` with the file
        // it wrote each time it has saved or exported a trim.
        std::function<void(const QString &path,
                           std::function<void(const QString &written)> onSaved)>
            openTrimEditor;
    };

    RecordingGalleryView(RecordingHistory &history, const SettingsStore &settings, Actions actions,
                         QWidget *parent = nullptr);
    ~RecordingGalleryView() override;

    // The store's entries not trimmed, and trimmed, newest first.
    QList<RecordingHistoryEntry> recent() const;
    QList<RecordingHistoryEntry> saved() const;

    GalleryGroupView *recentGroup() const { return m_recent; }
    GalleryGroupView *savedGroup() const { return m_saved; }
    // Every card shown, "Recent" first, in reading order.
    QList<RecordingCard *> cards() const;

    // The file of the card under the pointer.
    std::optional<QString> hoveredFile() const { return m_hoveredFile; }
    void setHoveredFile(std::optional<QString> path);

    // The card actions.
    void play(const RecordingHistoryEntry &entry);
    void reveal(const RecordingHistoryEntry &entry);
    // Opens the trim editor; a trim it saves marks the recording trimmed.
    void trim(const RecordingHistoryEntry &entry);
    // Asks for confirmation; only "Delete" removes the files.
    void askToDelete(const RecordingHistoryEntry &entry);
    void openRecordingsFolder();

    // The file waiting for the delete confirmation.
    std::optional<QString> pendingDelete() const { return m_pendingDelete; }
    // The confirmation on screen, while a delete is pending.
    QMessageBox *deleteAlert() const;

private:
    void rebuild();
    QWidget *makeCard(const RecordingHistoryEntry &entry, int bucket);
    void alertFinished(bool confirmed);

    RecordingHistory &m_history;
    const SettingsStore &m_settings;
    Actions m_actions;
    GalleryGroupView *m_recent;
    GalleryGroupView *m_saved;
    std::optional<QString> m_hoveredFile;
    std::optional<QString> m_pendingDelete;
    QPointer<QMessageBox> m_alert;
};
