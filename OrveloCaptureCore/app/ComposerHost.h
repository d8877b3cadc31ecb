#pragma once

#include "composer/ComposerSession.h"
#include "tours/TourLocalStore.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

class CaptureCoordinator;
class CaptureHotkeyManager;
class Clock;
class ComposerDialogs;
class ComposerModel;
class NotificationCenter;
class OdooAPIClient;
class SettingsStore;
class SopFileSync;
class SopPersonalDataRedactor;
class TourComposerView;

// Keeps the composer's session for the SOP the composer model presents: one session
// per presented store, so the main window's SOP section, which is rebuilt on every rail
// switch, shows the same session again; presenting another store starts a fresh one.
// While a composer is on screen, capture hotkeys and the add-screenshot hotkey go to it.
// The SOP's working folder is held (TourLocalStore::holdWorkingFolder) from the session's
// start until its store's last write, also after the composer gave way, so another file
// of the same tour id is not unpacked over it.
class ComposerHost : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        ComposerModel *model = nullptr;
        SettingsStore *settings = nullptr;
        NotificationCenter *notifications = nullptr;
        Clock *clock = nullptr;
        std::function<std::unique_ptr<OdooAPIClient>()> makeAPIClient;
        SopFileSync *fileSync = nullptr;
        // Null without capture: the composer then neither captures nor hears hotkeys.
        CaptureCoordinator *coordinator = nullptr;
        CaptureHotkeyManager *hotkeys = nullptr;
        // Checks screenshots for personal data; null: each session makes its own.
        SopPersonalDataRedactor *redactor = nullptr;
        // The window the composer's alerts and panels belong to.
        std::function<QWidget *()> dialogParent;
    };

    explicit ComposerHost(Dependencies dependencies, QObject *parent = nullptr);
    ~ComposerHost() override;

    // The session of the presented SOP; null while none is presented.
    const std::shared_ptr<ComposerSession> &session() const { return m_session; }
    // The composer over the current session; null while none is presented.
    QWidget *makeView(QWidget *parent, std::function<void()> dismiss);
    bool isComposerShown() const { return m_shown; }

    // What captures or imports a screenshot into the open SOP, for the sessions made
    // from now on. Without it the composer takes no screenshots and the capture
    // hotkeys stay with the history.
    void setSourceHandler(std::function<void(ScreenshotSource, SourceTarget)> handler);

    // Writes the annotation edits of the open SOP that are not on disk yet.
    QCoro::Task<> flushAnnotationEdits();

    // Whether a composer that has given way still writes to the SOP's working folder:
    // its drawings, record, repack or publication answer are on their way.
    bool isFinishing(const QString &tourId) const;
    // Completes once no composer that has given way writes to the SOP any more (at
    // once when none does), or after `settleLimit` with a log line. Whatever opens the
    // SOP's file again waits for this, so it neither unpacks over those writes nor
    // reads the file before they reach it; past the limit, unpacking is refused while
    // the working folder is still held.
    QCoro::Task<> settle(QString tourId);
    static constexpr std::chrono::milliseconds settleLimit{15000};

private:
    void storeChanged();
    // The store of a session that gave way: watched until its last write has let go.
    void retire(const std::shared_ptr<TourLocalStore> &store);
    // A session that gave way during its personal-data check is kept until the check
    // has ended: the check writes what was drawn meanwhile, and only a live session can.
    void keepWhileChecking(std::shared_ptr<ComposerSession> session);
    // Capture hotkeys go to the composer only where it can take the screenshot.
    bool capturesScreenshots() const { return m_deps.coordinator && m_handleSource; }
    void captureRequested(const QVariantMap &userInfo);
    void setShown(bool shown);

    Dependencies m_deps;
    std::unique_ptr<ComposerDialogs> m_dialogs;
    std::function<void(ScreenshotSource, SourceTarget)> m_handleSource;
    std::shared_ptr<ComposerSession> m_session;
    QPointer<TourComposerView> m_view;
    bool m_shown = false;
    quint64 m_viewCount = 0;
    // The working folder of the current session's SOP, held while it is presented.
    TourLocalStore::FolderHold m_hold;
    // Sessions that gave way whose stores are still alive: their tour id, and the hold
    // on its working folder, released with the store.
    struct Finishing
    {
        QString tourId;
        TourLocalStore::FolderHold hold;
    };
    QHash<quint64, Finishing> m_finishing;
    quint64 m_retiredCount = 0;
    std::vector<std::shared_ptr<ComposerSession>> m_checking;
};
