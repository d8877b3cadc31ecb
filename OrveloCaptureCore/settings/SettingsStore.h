#pragma once

#include "settings/KeychainStore.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

class QTimer;

#include <chrono>
#include <functional>
#include <optional>

class DistributedNotificationCenter;
class KeychainStore;
class NotificationCenter;
class UserDefaults;

// The one place that names the persisted settings. Every property reads the user
// defaults afresh and applies its own default, so a value written by the other
// process of the application is seen on the next read; every setter writes through
// at once. The API key lives in the keychain and is cached after its first read.
//
// Created once by the application and passed to the parts that need it; safe to
// use from any thread.
class SettingsStore : public QObject
{
    Q_OBJECT
public:
    // In-process notifications declared by the store.
    static constexpr std::chrono::milliseconds keyringRetryInterval{2000};
    static inline const QString connectionChangedNotification =
        QStringLiteral("com.orvelo.capture.connectionChanged");
    static inline const QString saveLocationChangedNotification =
        QStringLiteral("com.orvelo.capture.saveLocationChanged");
    static inline const QString toursChangedNotification =
        QStringLiteral("com.orvelo.capture.toursChanged");

    // Login-item and crash-reporting operations, filled in by the application shell.
    // Until then launchAtLogin reads false and its setter does nothing, and the
    // consent setter only stores the choice.
    struct LoginItemHooks
    {
        std::function<bool()> isEnabled;
        std::function<void()> enable;
        std::function<void()> disable;
    };
    struct CrashReportingHooks
    {
        std::function<void()> startIfConfigured;
        std::function<void()> closeIfRunning;
    };

    SettingsStore(UserDefaults &defaults, KeychainStore &keychain, NotificationCenter &notifications,
                  DistributedNotificationCenter *distributed = nullptr, QObject *parent = nullptr);
    ~SettingsStore() override;

    void setLoginItemHooks(LoginItemHooks hooks);
    void setCrashReportingHooks(CrashReportingHooks hooks);

    UserDefaults &defaults() const { return m_defaults; }

    // Account
    QString apiKey() const;
    // Starts reading the key on a pool thread, for a store made later to adopt: a start
    // reads it beside the application object's set-up instead of waiting for the
    // keyring (its session set-up is some 10-15 ms). No read (an invalid future)
    // without a server address: a signed-out start never touches the keyring. The
    // caller keeps `keychain` until the read has finished.
    static QFuture<KeychainStore::Read> startReadingApiKey(UserDefaults &defaults,
                                                           const KeychainStore &keychain);
    // The first reader of the key takes this read's answer, waiting for it if need be,
    // instead of reading again.
    void adoptApiKeyRead(QFuture<KeychainStore::Read> read);
    // Stores the key in the keychain (an empty key deletes it) and announces the
    // connection change. Throws KeychainError when the keyring cannot store it.
    void setApiKey(const QString &key);
    void setConnectedUserName(const QString &name);
    // A server address ("odoo_url") and the API key are both present.
    bool isConfigured() const;
    // The one rule of "configured", shared with the REST client: the address is not
    // empty once white space and "/" are trimmed from both ends, and the key is not
    // empty.
    static bool isConfigured(const QString &serverAddress, const QString &apiKey);
    // Configured, and the connected user's name ("connected_user_name") is a text that
    // is not empty: what the SOP views and server calls mean by signed in.
    bool hasSignedInUser() const;
    // Signs out on this computer; keeps the server address for the sign-in screen.
    void logout();

    // General
    QString appearance() const;
    void setAppearance(const QString &value);
    bool menuBarIconVisible() const;
    void setMenuBarIconVisible(bool visible);
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool enabled);
    bool crashReportsEnabled() const;
    void setCrashReportsEnabled(bool enabled);
    QString updateChannelChoice() const;
    void setUpdateChannelChoice(const QString &channel);
    QString chromeExtensionId() const;
    void setChromeExtensionId(const QString &id);
    bool extensionInstallPromptShown() const;
    void setExtensionInstallPromptShown(bool shown);

    // Capture
    QString captureSaveLocation() const;
    void setCaptureSaveLocation(const QString &path);
    // The capture save folder, created if missing; the default folder when the chosen
    // one cannot be created.
    QUrl captureSaveDirectoryURL() const;
    static QUrl defaultSaveLocation();
    int screenshotCountdownDuration() const;
    void setScreenshotCountdownDuration(int seconds);
    bool captureOCREnabled() const;
    void setCaptureOCREnabled(bool enabled);
    bool aiDescriptionsEnabled() const;
    bool captureAutoClipboard() const;
    bool captureFlashEnabled() const;
    bool captureSoundEnabled() const;
    bool screenshotsEnabled() const;

    // Time tracking. An interval that is absent, not a whole number or not positive
    // reads as its default, and one above a day as a day, so no loop ever runs with a
    // non-positive interval.
    static constexpr std::chrono::seconds maxTrackingInterval{86400};
    static constexpr std::chrono::seconds defaultScreenshotInterval{300};
    static constexpr std::chrono::seconds defaultActivitySyncInterval{60};
    std::chrono::seconds screenshotInterval() const;
    std::chrono::seconds activitySyncInterval() const;
    // JPEG quality of tracking screenshots in percent: 0, absent or not a whole number
    // means 50; any other value is used as stored.
    int screenshotQuality() const;

    // Recording
    QString recordingDefaultFormat() const;
    void setRecordingDefaultFormat(const QString &format);
    int recordingFPS() const;
    void setRecordingFPS(int fps);
    QString recordingMaxResolution() const;
    void setRecordingMaxResolution(const QString &value);
    bool recordingRetina1x() const;
    void setRecordingRetina1x(bool enabled);
    bool recordingMicEnabled() const;
    void setRecordingMicEnabled(bool enabled);
    QString recordingMicDeviceID() const;
    void setRecordingMicDeviceID(const QString &id);
    bool recordingSystemAudioEnabled() const;
    void setRecordingSystemAudioEnabled(bool enabled);
    bool recordingShowCameraBubble() const;
    void setRecordingShowCameraBubble(bool enabled);
    QString recordingCameraDeviceID() const;
    void setRecordingCameraDeviceID(const QString &id);
    bool recordingHighlightClicks() const;
    void setRecordingHighlightClicks(bool enabled);
    bool recordingShowKeystrokes() const;
    void setRecordingShowKeystrokes(bool enabled);
    int recordingCountdownDuration() const;
    void setRecordingCountdownDuration(int seconds);

    // SOPs
    bool sopHidePersonalData() const;
    void setSopHidePersonalData(bool enabled);
    int sopPersonalDataMinDigits() const;

    // Drawings
    bool drawingsEnabled() const;
    void setDrawingsEnabled(bool enabled);
    int drawingsStorageCapMB() const;
    void setDrawingsStorageCapMB(int megabytes);
    std::optional<qint64> drawingsLastProjectId() const;
    void setDrawingsLastProjectId(std::optional<qint64> id);

Q_SIGNALS:
    // A setter stored a new value under `key` (emitted on the setter's thread).
    void settingChanged(const QString &key);

private:
    bool typedBool(const QString &key, bool fallback) const;
    qint64 typedInteger(const QString &key, qint64 fallback) const;
    QString text(const QString &key, const QString &fallback) const;
    void write(const QString &key, const QVariant &value);

    UserDefaults &m_defaults;
    KeychainStore &m_keychain;
    NotificationCenter &m_notifications;
    DistributedNotificationCenter *m_distributed;

    // A keyring that could not be read (locked, not running yet) is asked again every
    // few seconds until it answers; a key found then counts as a connection change,
    // whichever read finds it first.
    void keyringUnavailable() const;
    // Reads the key into the cache, under the key's lock; nothing while the keyring
    // cannot be read.
    std::optional<QString> readApiKeyLocked() const;
    void retryKeyring();
    void keyringAnswers();

    mutable QMutex m_apiKeyMutex;
    mutable std::optional<QString> m_apiKeyCache;
    mutable bool m_awaitingKeyring = false;
    QTimer *m_keyringRetry = nullptr;
    mutable QFuture<KeychainStore::Read> m_earlyApiKeyRead;

    mutable QMutex m_hooksMutex;
    LoginItemHooks m_loginItem;
    CrashReportingHooks m_crashReporting;
};
