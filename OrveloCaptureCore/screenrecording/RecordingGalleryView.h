#pragma once

#include "history/GalleryView.h"
#include "recording/RecordingHistoryEntry.h"
#include "screenrecording/RecordingCard.h"

#include <functional>
#include <optional>

#include <QList>
#include <QString>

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
class RecordingGalleryView : public EntryGalleryView<RecordingHistoryEntry, RecordingCard, QString>
{
    Q_OBJECT
public:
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

    // The file of the card under the pointer.
    std::optional<QString> hoveredFile() const { return hoveredKey(); }
    void setHoveredFile(std::optional<QString> path) { setHoveredKey(std::move(path)); }

    // The card actions.
    void play(const RecordingHistoryEntry &entry);
    void reveal(const RecordingHistoryEntry &entry);
    // Opens the trim editor; a trim it saves marks the recording trimmed.
    void trim(const RecordingHistoryEntry &entry);
    void openRecordingsFolder();

    // The file waiting for the delete confirmation.
    std::optional<QString> pendingDelete() const;

protected:
    QList<RecordingHistoryEntry> entries() const override;
    bool isSaved(const RecordingHistoryEntry &entry) const override { return entry.isTrimmed; }
    QString keyOf(const RecordingHistoryEntry &entry) const override { return entry.mediaPath; }
    RecordingCard *newCard(const RecordingHistoryEntry &entry, GalleryDateBucket bucket) override;
    // The recording as the store lists it now, found by its file.
    void remove(const RecordingHistoryEntry &entry) override;
    void openFolder() override { openRecordingsFolder(); }

private:
    void rebuild();

    RecordingHistory &m_history;
    const SettingsStore &m_settings;
    Actions m_actions;
};
