#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class NotificationCenter;
class QNetworkAccessManager;
class SettingsStore;

// The signed-in user's picture as the server keeps it, with a copy on disk
// ("OrveloCapture/avatar.img" under the data folder) so it shows at once on the next
// launch. refresh() fetches it; clear() forgets it on sign-out.
//
// A fetch belongs to the connection it started on: one that finishes after a sign-out
// or a change of server is dropped, and a refresh asked for while one for the same
// connection is in flight joins it. GUI thread only.
class AvatarService : public QObject
{
    Q_OBJECT
public:
    static inline const QString avatarPath = QStringLiteral("/api/v1/orvelo_capture/me/avatar");
    // Pictures larger than this are refused rather than held in memory.
    static constexpr qint64 maxPictureBytes = 10 * 1024 * 1024;

    // `cacheFile` defaults to the standard location under the user's data folder.
    AvatarService(SettingsStore &settings, NotificationCenter &notifications,
                  QNetworkAccessManager *network = nullptr, QString cacheFile = {},
                  QObject *parent = nullptr);
    ~AvatarService() override;

    static QString defaultCacheFile();
    QString cacheFile() const { return m_cacheFile; }

    // The current picture; null when there is none.
    QImage image() const { return m_image; }

    // Starts fetching the picture; returns at once. The finished fetch is what
    // `refreshFinished` reports, also when it was dropped or failed.
    void refresh();
    // Forgets the picture and its cache file; a fetch still running is dropped.
    void clear();

    // The picture's bytes from the server, or nothing when the user has none (204).
    // Throws OdooError (not configured, refused key, failure status) or NetworkError.
    QCoro::Task<std::optional<QByteArray>> fetchAvatar();

Q_SIGNALS:
    void imageChanged();
    void refreshFinished();

private:
    QCoro::Task<> runRefresh(quint64 generation, QString connection);
    void store(const std::optional<QByteArray> &bytes);
    QString connectionIdentity() const;

    SettingsStore &m_settings;
    NotificationCenter &m_notifications;
    std::shared_ptr<QNetworkAccessManager> m_network;
    QString m_cacheFile;
    QImage m_image;
    quint64 m_generation = 0;
    // The fetch under way: its generation and the connection it went to.
    std::optional<std::pair<quint64, QString>> m_inFlight;
};
