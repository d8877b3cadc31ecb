#include "settings/SettingsStore.h"

#include "settings/AccountNotifications.h"
#include "settings/KeychainStore.h"
#include "settings/SettingsKeys.h"
#include "foundation/NotificationCenter.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <QLoggingCategory>
#include <QTimer>
#include <QStandardPaths>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcSettings, "com.orvelo.capture.Settings")

namespace {
const QString defaultAppearance = QStringLiteral("System");
const QString defaultRecordingFormat = QStringLiteral("mp4");
const QString defaultMaxResolution = QStringLiteral("original");
constexpr qint64 defaultStorageCapMB = 2048;
constexpr qint64 minimumStorageCapMB = 100;
} // namespace

SettingsStore::SettingsStore(UserDefaults &defaults, KeychainStore &keychain,
                             NotificationCenter &notifications,
                             DistributedNotificationCenter *distributed, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_keychain(keychain), m_notifications(notifications),
      m_distributed(distributed)
{
}

SettingsStore::~SettingsStore() = default;

void SettingsStore::setLoginItemHooks(LoginItemHooks hooks)
{
    QMutexLocker lock(&m_hooksMutex);
    m_loginItem = std::move(hooks);
}

void SettingsStore::setCrashReportingHooks(CrashReportingHooks hooks)
{
    QMutexLocker lock(&m_hooksMutex);
    m_crashReporting = std::move(hooks);
}

// ---- typed reads ---------------------------------------------------------------

bool SettingsStore::typedBool(const QString &key, bool fallback) const
{
    const QVariant value = m_defaults.object(key);
    return value.metaType().id() == QMetaType::Bool ? value.toBool() : fallback;
}

qint64 SettingsStore::typedInteger(const QString &key, qint64 fallback) const
{
    const QVariant value = m_defaults.object(key);
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        return fallback;
    }
}

QString SettingsStore::text(const QString &key, const QString &fallback) const
{
    return m_defaults.string(key).value_or(fallback);
}

void SettingsStore::write(const QString &key, const QVariant &value)
{
    m_defaults.set(key, value);
    Q_EMIT settingChanged(key);
}

// ---- account ---------------------------------------------------------------------

QString SettingsStore::apiKey() const
{
    QMutexLocker lock(&m_apiKeyMutex);
    if (m_apiKeyCache)
        return *m_apiKeyCache;
    if (const std::optional<QString> key = readApiKeyLocked())
        return *key;
    // A locked or absent keyring is not "signed out": ask again on the next read, and
    // meanwhile on a timer, so an unlock later in the session is noticed.
    keyringUnavailable();
    return QString();
}

QFuture<KeychainStore::Read> SettingsStore::startReadingApiKey(UserDefaults &defaults,
                                                              const KeychainStore &keychain)
{
    if (defaults.string(SettingsKeys::odooUrl).value_or(QString()).isEmpty())
        return {};
    return QtConcurrent::run([&keychain] { return keychain.read(KeychainStore::apiKeyAccount); });
}

void SettingsStore::adoptApiKeyRead(QFuture<KeychainStore::Read> read)
{
    QMutexLocker lock(&m_apiKeyMutex);
    m_earlyApiKeyRead = std::move(read);
}

std::optional<QString> SettingsStore::readApiKeyLocked() const
{
    KeychainStore::Read read;
    if (m_earlyApiKeyRead.isValid()) {
        read = m_earlyApiKeyRead.result();
        m_earlyApiKeyRead = {};
    } else {
        read = m_keychain.read(KeychainStore::apiKeyAccount);
    }
    switch (read.status) {
    case KeychainStore::ReadStatus::Found:
        m_apiKeyCache = read.value;
        break;
    case KeychainStore::ReadStatus::NotFound:
        m_apiKeyCache = QString();
        break;
    case KeychainStore::ReadStatus::Unavailable:
        return std::nullopt;
    }
    // Any reader may be the first to see the unlock (a pool thread, a request), not
    // only the retry timer; the announcement goes out on the store's own thread.
    if (m_awaitingKeyring) {
        m_awaitingKeyring = false;
        auto *self = const_cast<SettingsStore *>(this);
        QMetaObject::invokeMethod(self, &SettingsStore::keyringAnswers, Qt::QueuedConnection);
    }
    return m_apiKeyCache;
}

void SettingsStore::keyringUnavailable() const
{
    m_awaitingKeyring = true;
    auto *self = const_cast<SettingsStore *>(this);
    QMetaObject::invokeMethod(self, [self] {
        if (!self->m_keyringRetry) {
            self->m_keyringRetry = new QTimer(self);
            self->m_keyringRetry->setInterval(keyringRetryInterval);
            connect(self->m_keyringRetry, &QTimer::timeout, self, &SettingsStore::retryKeyring);
        }
        if (!self->m_keyringRetry->isActive())
            self->m_keyringRetry->start();
    });
}

void SettingsStore::retryKeyring()
{
    QMutexLocker lock(&m_apiKeyMutex);
    if (m_apiKeyCache || readApiKeyLocked())
        m_keyringRetry->stop();
}

void SettingsStore::keyringAnswers()
{
    if (m_keyringRetry)
        m_keyringRetry->stop();
    bool found = false;
    {
        QMutexLocker lock(&m_apiKeyMutex);
        found = m_apiKeyCache && !m_apiKeyCache->isEmpty();
    }
    qCInfo(lcSettings) << "The keyring answers again";
    if (found)
        m_notifications.post(connectionChangedNotification);
}

void SettingsStore::setApiKey(const QString &key)
{
    {
        QMutexLocker lock(&m_apiKeyMutex);
        if (key.isEmpty())
            m_keychain.remove(KeychainStore::apiKeyAccount);
        else
            m_keychain.set(key, KeychainStore::apiKeyAccount); // throws: nothing changes
        m_apiKeyCache = key;
        m_awaitingKeyring = false;
    }
    m_notifications.post(connectionChangedNotification);
}

void SettingsStore::setConnectedUserName(const QString &name)
{
    write(SettingsKeys::connectedUserName, name);
    m_notifications.post(connectionChangedNotification);
}

bool SettingsStore::isConfigured(const QString &serverAddress, const QString &apiKey)
{
    qsizetype start = 0;
    qsizetype end = serverAddress.size();
    const auto trimmable = [](QChar c) { return c.isSpace() || c == u'/'; };
    while (start < end && trimmable(serverAddress[start]))
        ++start;
    while (end > start && trimmable(serverAddress[end - 1]))
        --end;
    return end > start && !apiKey.isEmpty();
}

bool SettingsStore::hasSignedInUser() const
{
    return isConfigured() &&
           !m_defaults.string(SettingsKeys::connectedUserName).value_or(QString()).isEmpty();
}

bool SettingsStore::isConfigured() const
{
    const QString url = m_defaults.string(SettingsKeys::odooUrl).value_or(QString());
    // The key is read only when an address exists, so a signed-out launch never
    // touches the keyring.
    return isConfigured(url, url.isEmpty() ? QString() : apiKey());
}

void SettingsStore::logout()
{
    write(SettingsKeys::odooDb, QString());
    {
        QMutexLocker lock(&m_apiKeyMutex);
        m_keychain.remove(KeychainStore::apiKeyAccount);
        m_apiKeyCache = QString();
    }
    setConnectedUserName(QString());
    if (m_distributed)
        m_distributed->post(AccountNotifications::loggedOut);
    qCInfo(lcSettings) << "Signed out";
}

// ---- general ---------------------------------------------------------------------

QString SettingsStore::appearance() const
{
    return text(SettingsKeys::appearance, defaultAppearance);
}

void SettingsStore::setAppearance(const QString &value)
{
    write(SettingsKeys::appearance, value);
}

bool SettingsStore::menuBarIconVisible() const
{
    return typedBool(SettingsKeys::menuBarIcon, true);
}

void SettingsStore::setMenuBarIconVisible(bool visible)
{
    write(SettingsKeys::menuBarIcon, visible);
}

bool SettingsStore::launchAtLogin() const
{
    QMutexLocker lock(&m_hooksMutex);
    return m_loginItem.isEnabled ? m_loginItem.isEnabled() : false;
}

void SettingsStore::setLaunchAtLogin(bool enabled)
{
    std::function<void()> action;
    {
        QMutexLocker lock(&m_hooksMutex);
        action = enabled ? m_loginItem.enable : m_loginItem.disable;
    }
    if (action)
        action();
    Q_EMIT settingChanged(QStringLiteral("launch_at_login"));
}

bool SettingsStore::crashReportsEnabled() const
{
    return typedBool(SettingsKeys::crashReportsEnabled, true);
}

void SettingsStore::setCrashReportsEnabled(bool enabled)
{
    write(SettingsKeys::crashReportsEnabled, enabled);
    std::function<void()> action;
    {
        QMutexLocker lock(&m_hooksMutex);
        action = enabled ? m_crashReporting.startIfConfigured : m_crashReporting.closeIfRunning;
    }
    if (action)
        action();
}

QString SettingsStore::updateChannelChoice() const
{
    return text(SettingsKeys::updateChannel, QString());
}

void SettingsStore::setUpdateChannelChoice(const QString &channel)
{
    write(SettingsKeys::updateChannel, channel);
}

QString SettingsStore::chromeExtensionId() const
{
    return text(SettingsKeys::chromeExtensionId, QString());
}

void SettingsStore::setChromeExtensionId(const QString &id)
{
    write(SettingsKeys::chromeExtensionId, id);
}

bool SettingsStore::extensionInstallPromptShown() const
{
    return m_defaults.boolValue(SettingsKeys::extensionInstallPromptShown);
}

void SettingsStore::setExtensionInstallPromptShown(bool shown)
{
    write(SettingsKeys::extensionInstallPromptShown, shown);
}

// ---- capture ---------------------------------------------------------------------

QUrl SettingsStore::defaultSaveLocation()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        desktop = QDir::homePath() + QStringLiteral("/Desktop");
    return QUrl::fromLocalFile(desktop + QStringLiteral("/Orvelo Captures"));
}

QString SettingsStore::captureSaveLocation() const
{
    const QString stored = text(SettingsKeys::captureSaveLocation, QString());
    return stored.isEmpty() ? defaultSaveLocation().toLocalFile() : stored;
}

void SettingsStore::setCaptureSaveLocation(const QString &path)
{
    write(SettingsKeys::captureSaveLocation, path);
    m_notifications.post(saveLocationChangedNotification);
}

QUrl SettingsStore::captureSaveDirectoryURL() const
{
    const QString chosen = captureSaveLocation();
    if (QDir().mkpath(chosen))
        return QUrl::fromLocalFile(chosen);
    qCWarning(lcSettings) << "Could not create the capture folder" << chosen
                          << "; using the default folder";
    const QUrl fallback = defaultSaveLocation();
    QDir().mkpath(fallback.toLocalFile());
    return fallback;
}

int SettingsStore::screenshotCountdownDuration() const
{
    return int(typedInteger(SettingsKeys::screenshotCountdownDuration, 0));
}

void SettingsStore::setScreenshotCountdownDuration(int seconds)
{
    write(SettingsKeys::screenshotCountdownDuration, qlonglong(seconds));
}

bool SettingsStore::captureOCREnabled() const
{
    return typedBool(SettingsKeys::captureOcrEnabled, false);
}

void SettingsStore::setCaptureOCREnabled(bool enabled)
{
    write(SettingsKeys::captureOcrEnabled, enabled);
}

bool SettingsStore::aiDescriptionsEnabled() const
{
    return typedBool(SettingsKeys::aiDescriptionsEnabled, false);
}

bool SettingsStore::captureAutoClipboard() const
{
    return typedBool(SettingsKeys::captureAutoClipboard, true);
}

bool SettingsStore::captureFlashEnabled() const
{
    return typedBool(SettingsKeys::captureFlashEnabled, true);
}

bool SettingsStore::captureSoundEnabled() const
{
    return typedBool(SettingsKeys::captureSoundEnabled, false);
}

bool SettingsStore::screenshotsEnabled() const
{
    return typedBool(SettingsKeys::screenshotsEnabled, true);
}

// ---- time tracking ---------------------------------------------------------------

namespace {

std::chrono::seconds positiveSeconds(qint64 stored, std::chrono::seconds fallback)
{
    // A day at most: far larger values overflow once the loops count in milliseconds.
    if (stored <= 0)
        return fallback;
    return std::min(std::chrono::seconds(stored), SettingsStore::maxTrackingInterval);
}

} // namespace

std::chrono::seconds SettingsStore::screenshotInterval() const
{
    return positiveSeconds(typedInteger(SettingsKeys::screenshotInterval, 0), defaultScreenshotInterval);
}

std::chrono::seconds SettingsStore::activitySyncInterval() const
{
    return positiveSeconds(typedInteger(SettingsKeys::activitySyncInterval, 0), defaultActivitySyncInterval);
}

int SettingsStore::screenshotQuality() const
{
    const qint64 stored = typedInteger(SettingsKeys::screenshotQuality, 0);
    return stored == 0 ? 50 : int(std::clamp<qint64>(stored, INT_MIN, INT_MAX));
}

// ---- recording -------------------------------------------------------------------

QString SettingsStore::recordingDefaultFormat() const
{
    return text(SettingsKeys::recordingDefaultFormat, defaultRecordingFormat);
}

void SettingsStore::setRecordingDefaultFormat(const QString &format)
{
    write(SettingsKeys::recordingDefaultFormat, format);
}

int SettingsStore::recordingFPS() const
{
    // Read as 64 bits: a value that does not fit a frame rate would otherwise wrap into
    // one that does.
    const qint64 fps = typedInteger(SettingsKeys::recordingFps, 30);
    return fps > 0 && fps <= std::numeric_limits<int>::max() ? int(fps) : 30;
}

void SettingsStore::setRecordingFPS(int fps)
{
    write(SettingsKeys::recordingFps, qlonglong(fps));
}

QString SettingsStore::recordingMaxResolution() const
{
    return text(SettingsKeys::recordingMaxResolution, defaultMaxResolution);
}

void SettingsStore::setRecordingMaxResolution(const QString &value)
{
    write(SettingsKeys::recordingMaxResolution, value);
}

bool SettingsStore::recordingRetina1x() const
{
    return typedBool(SettingsKeys::recordingRetina1x, false);
}

void SettingsStore::setRecordingRetina1x(bool enabled)
{
    write(SettingsKeys::recordingRetina1x, enabled);
}

bool SettingsStore::recordingMicEnabled() const
{
    return typedBool(SettingsKeys::recordingMicEnabled, false);
}

void SettingsStore::setRecordingMicEnabled(bool enabled)
{
    write(SettingsKeys::recordingMicEnabled, enabled);
}

QString SettingsStore::recordingMicDeviceID() const
{
    return text(SettingsKeys::recordingMicDeviceId, QString());
}

void SettingsStore::setRecordingMicDeviceID(const QString &id)
{
    write(SettingsKeys::recordingMicDeviceId, id);
}

bool SettingsStore::recordingSystemAudioEnabled() const
{
    return typedBool(SettingsKeys::recordingSystemAudioEnabled, false);
}

void SettingsStore::setRecordingSystemAudioEnabled(bool enabled)
{
    write(SettingsKeys::recordingSystemAudioEnabled, enabled);
}

bool SettingsStore::recordingShowCameraBubble() const
{
    return typedBool(SettingsKeys::recordingShowCameraBubble, false);
}

void SettingsStore::setRecordingShowCameraBubble(bool enabled)
{
    write(SettingsKeys::recordingShowCameraBubble, enabled);
}

QString SettingsStore::recordingCameraDeviceID() const
{
    return text(SettingsKeys::recordingCameraDeviceId, QString());
}

void SettingsStore::setRecordingCameraDeviceID(const QString &id)
{
    write(SettingsKeys::recordingCameraDeviceId, id);
}

bool SettingsStore::recordingHighlightClicks() const
{
    return typedBool(SettingsKeys::recordingHighlightClicks, false);
}

void SettingsStore::setRecordingHighlightClicks(bool enabled)
{
    write(SettingsKeys::recordingHighlightClicks, enabled);
}

bool SettingsStore::recordingShowKeystrokes() const
{
    return typedBool(SettingsKeys::recordingShowKeystrokes, false);
}

void SettingsStore::setRecordingShowKeystrokes(bool enabled)
{
    write(SettingsKeys::recordingShowKeystrokes, enabled);
}

int SettingsStore::recordingCountdownDuration() const
{
    return int(typedInteger(SettingsKeys::recordingCountdownDuration, 3));
}

void SettingsStore::setRecordingCountdownDuration(int seconds)
{
    write(SettingsKeys::recordingCountdownDuration, qlonglong(seconds));
}

// ---- SOPs ------------------------------------------------------------------------

bool SettingsStore::sopHidePersonalData() const
{
    return typedBool(SettingsKeys::sopHidePersonalData, true);
}

void SettingsStore::setSopHidePersonalData(bool enabled)
{
    write(SettingsKeys::sopHidePersonalData, enabled);
}

int SettingsStore::sopPersonalDataMinDigits() const
{
    return int(std::clamp<qint64>(typedInteger(SettingsKeys::sopPersonalDataMinDigits, 9), 6, 19));
}

// ---- drawings --------------------------------------------------------------------

bool SettingsStore::drawingsEnabled() const
{
    return m_defaults.boolValue(SettingsKeys::drawingsEnabled);
}

void SettingsStore::setDrawingsEnabled(bool enabled)
{
    write(SettingsKeys::drawingsEnabled, enabled);
}

int SettingsStore::drawingsStorageCapMB() const
{
    const qint64 stored = m_defaults.integer(SettingsKeys::drawingsStorageCapMb);
    return stored == 0 ? int(defaultStorageCapMB) : int(std::clamp<qint64>(stored, INT_MIN, INT_MAX));
}

void SettingsStore::setDrawingsStorageCapMB(int megabytes)
{
    write(SettingsKeys::drawingsStorageCapMb, qlonglong(std::max<qint64>(megabytes, minimumStorageCapMB)));
}

std::optional<qint64> SettingsStore::drawingsLastProjectId() const
{
    const QVariant value = m_defaults.object(SettingsKeys::drawingsLastProjectId);
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

void SettingsStore::setDrawingsLastProjectId(std::optional<qint64> id)
{
    if (id) {
        write(SettingsKeys::drawingsLastProjectId, qlonglong(*id));
    } else {
        m_defaults.remove(SettingsKeys::drawingsLastProjectId);
        Q_EMIT settingChanged(SettingsKeys::drawingsLastProjectId);
    }
}
