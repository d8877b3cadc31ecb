#pragma once

#include "ui/EditingShortcutWindow.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>

class Clock;
class OVButton;
class MediaPlayer;
class QLabel;
class QWidget;
class TrimStrip;

// The trim editor of one MP4 recording: the video, play and mute, the thumbnail strip
// whose handles choose the part to keep, and Save (over the recording) or Export… (to a
// file the user picks). The video, its length and the strip load off the GUI thread;
// Save and Export stay off until they have, so nothing is written from a range that was
// never shown. A save or export runs off the GUI thread and keeps its own state: closing
// the window does not stop it, and on success it still reports through onExport.
//
// Both write a hidden temporary file (".trim-<uuid>.mp4") beside the destination and
// rename it over the destination only once it is complete, so a failure leaves the
// recording, and whatever was at the chosen file, as it was.
class TrimEditorWindow : public EditingShortcutWindow
{
    Q_OBJECT
public:
    static constexpr QSize initialWindowSize{760, 560};
    static constexpr QSize minimumWindowSize{600, 460};
    static inline const QString proposedExportName = QStringLiteral("Trimmed Recording.mp4");

    // Asks where Export writes, proposing `proposedName`; calls `chosen` with the path,
    // or never when the user cancels. By default Qt's own save dialog.
    using ExportChooser = std::function<void(QWidget *parent, const QString &proposedName,
                                             std::function<void(const QString &)> chosen)>;

    // `onExport` gets the written file's path after a successful save or export.
    TrimEditorWindow(const QString &recording, std::function<void(const QString &)> onExport,
                     Clock &clock, QWidget *parent = nullptr);
    ~TrimEditorWindow() override;

    static QString titleFor(const QString &recording);

    void setExportChooser(ExportChooser chooser);

    QString recording() const { return m_recording; }
    bool isLoaded() const { return m_loaded; }
    double duration() const { return m_duration; }
    double trimStart() const { return m_trimStart; }
    double trimEnd() const { return m_trimEnd; }
    double currentTime() const { return m_currentTime; }
    bool isPlaying() const { return m_isPlaying; }
    bool isMuted() const { return m_isMuted; }
    bool isExporting() const { return m_isExporting; }
    std::optional<QString> exportError() const { return m_exportError; }
    // Null when playback is not available; the window still trims and saves.
    MediaPlayer *player() const { return m_player.get(); }
    TrimStrip *strip() const { return m_strip; }

    void togglePlay();
    void toggleMute();
    // Moves the playhead, held to [0, duration].
    void seek(double seconds);
    void saveInPlace();
    // Asks for a destination, then exports there.
    void exportTrimmed();
    void exportTo(const QString &destination);

Q_SIGNALS:
    // The video, its length and the strip are ready.
    void loaded();
    // A save or export ended without writing; exportError() says why.
    void exportFailed();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    class RoundButton;
    struct Job;
    static void startJob(QPointer<TrimEditorWindow> window, std::shared_ptr<const Job> job);

    void buildLayout();
    void finishLoading(double duration, const QList<QImage> &thumbnails);
    void createPlayer();
    void releasePlayer();
    void tick();
    void beginJob(const QString &destination, bool inPlace);
    void endJob(std::optional<QString> error);
    void refresh();

    QString m_recording;
    std::function<void(const QString &)> m_onExport;
    Clock &m_clock;
    ExportChooser m_chooser;
    std::stop_source m_stop;

    bool m_loaded = false;
    double m_duration = 1.0;
    double m_trimStart = 0;
    double m_trimEnd = 1.0;
    double m_currentTime = 0;
    bool m_isPlaying = false;
    bool m_isMuted = false;
    bool m_isExporting = false;
    std::optional<QString> m_exportError;

    std::unique_ptr<MediaPlayer> m_player;
    bool m_playerOpen = false; // the player has the recording
    QWidget *m_loadingIndicator = nullptr;
    RoundButton *m_playButton = nullptr;
    RoundButton *m_muteButton = nullptr;
    TrimStrip *m_strip = nullptr;
    QLabel *m_startLabel = nullptr;
    QLabel *m_selectedLabel = nullptr;
    QLabel *m_endLabel = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_savingBox = nullptr;
    OVButton *m_cancelButton = nullptr;
    OVButton *m_saveButton = nullptr;
    OVButton *m_exportButton = nullptr;
};
